// The command bridge's channel in WebKitGTK (see bridge/page_script.hpp): the page's messages
// travel as script messages to the "zorvHost" handler; the host's reach the page through a hidden
// receiver that the shell calls with evaluate_javascript.
#pragma once

#include <string>

namespace zorv::platform::linux {

inline constexpr const char* BRIDGE_TRANSPORT = R"js({
  send: (text) => window.webkit.messageHandlers.zorvHost.postMessage(text),
  receive: (deliver) => Object.defineProperty(window, '__zorvHostMessage', { value: deliver }),
})js";

// The script that hands one JSON message from the host to the page.
inline std::string deliver_script(const std::string& message) {
  return "window.__zorvHostMessage(" + message + ")";
}

}  // namespace zorv::platform::linux
