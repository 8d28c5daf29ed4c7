// A developer build and a release build set up their web view differently (its settings, the
// permissions its page gets); the shell takes the kind as a value, so tests can run both.
#pragma once

#include "build_config.hpp"

namespace zorv::platform::windows {

enum class BuildKind { developer, release };

// The kind of this program's build.
inline constexpr BuildKind THIS_BUILD = build::RELEASE ? BuildKind::release : BuildKind::developer;

}  // namespace zorv::platform::windows
