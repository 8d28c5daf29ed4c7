// How the web view composites the page: through GL only where a hardware GL renderer is there.
// Composited through a software renderer (llvmpipe and its kin) the page takes about 95 MB more
// memory and three times the CPU of WebKit's compositing without GL, and drops frames.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

namespace zorv::platform::linux {

// The environment variable with which support forces a policy: "on" composites through GL,
// "off" without it, whatever the machine has.
inline constexpr const char* GPU_OVERRIDE_VARIABLE = "ZORV_GPU";

// The GL renderer the web view would get (GL_RENDERER); nothing when there is no GL.
using GlRendererProbe = std::function<std::optional<std::string>()>;

// The policy for `override_value` (the variable's value, or null when unset) on a machine whose
// GL renderer `probe` finds: a forced "on" or "off" wins and `probe` is not run; otherwise GL
// compositing for a hardware renderer, none for a software renderer (one that draws on the CPU:
// Mesa's llvmpipe, softpipe and swrast, SwiftShader) or no GL at all. An unknown override is
// reported on stderr and the machine decides.
WebKitHardwareAccelerationPolicy choose_acceleration_policy(const char* override_value,
                                                            const GlRendererProbe& probe);

// Sets on `settings` the policy chosen for this machine and this process's environment.
void apply_rendering_policy(WebKitSettings* settings);

}  // namespace zorv::platform::linux
