// The desktop shell on Windows, made from what it needs of the outside world, so that tests can
// run it against doubles of the WebView2 runtime.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/shell.hpp"
#include "platform/windows/webview2.hpp"

namespace zorv::platform::windows {

struct WebViewRuntime {
  CreateEnvironment create_environment;
  // Tells the player why the launcher stops; it has no console to read.
  std::function<void(const std::string& text)> show_failure;
};

// Made before any window of the process: it makes the process aware of each monitor's DPI.
std::shared_ptr<Shell> make_shell(WebViewRuntime runtime);

// What the player reads when the runtime or its loader is missing.
inline constexpr const char* RUNTIME_MISSING =
    "ZORV HOLD needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer. "
    "Get the Evergreen Runtime from https://developer.microsoft.com/microsoft-edge/webview2/ "
    "and start ZORV HOLD again.";

}  // namespace zorv::platform::windows
