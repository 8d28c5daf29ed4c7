// Starting a program as the user signed in to the desktop, from a process that runs as
// administrator.
#pragma once

#include <string>
#include <string_view>

#include "result.hpp"

namespace zorv::platform::windows {

// The argument with which the installer starts the launcher once it has installed it
// (packaging/windows/zorv-launcher.nsi).
inline constexpr std::wstring_view AFTER_INSTALL_ARGUMENT = L"--after-install";

// Asks the desktop's shell (Explorer, which runs with the signed-in user's own token) to start
// `program` with `parameters`, through the automation object behind the desktop's folder view,
// and returns once it has taken the request. Fails when there is no desktop shell to ask.
Result<> start_as_desktop_user(const std::wstring& program, const std::wstring& parameters);

}  // namespace zorv::platform::windows
