// The command bridge's transport in WebKitGTK (see platform/bridge_script.hpp): calls travel as
// script messages to the "zorvHost" handler, whose reply is the JSON envelope; events arrive
// through a hidden dispatcher that the shell calls with evaluate_javascript.
#pragma once

namespace zorv::platform_linux {

inline constexpr const char* BRIDGE_TRANSPORT = R"js({
  call: (text) => window.webkit.messageHandlers.zorvHost.postMessage(text).then(JSON.parse),
  onEvent: (dispatch) => Object.defineProperty(window, '__zorvHostEvent', { value: dispatch }),
})js";

}  // namespace zorv::platform_linux
