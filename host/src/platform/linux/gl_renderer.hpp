// Which GL renderer the web view's processes would get on this machine.
#pragma once

#include <optional>
#include <string>

namespace zorv::platform::linux {

// GL_RENDERER of the GL that EGL offers on the machine's render device, e.g. "Mesa Intel(R)
// UHD Graphics 620 (KBL GT2)" or "llvmpipe (LLVM 15.0.6, 256 bits)". Nothing when the machine
// has no DRM render node (no GPU the web process could draw with; then no GL library is
// loaded at all) or when EGL offers no context.
std::optional<std::string> probe_gl_renderer();

}  // namespace zorv::platform::linux
