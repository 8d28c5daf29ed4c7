// The command bridge's channel over WebView2's web messages (see bridge/page_script.hpp): the
// page's messages are posted as strings, the host's arrive as JSON.
#pragma once

namespace zorv::platform::windows {

inline constexpr const char* BRIDGE_TRANSPORT = R"js((() => {
  if (!window.chrome?.webview) throw new Error('no host bridge here');
  const webview = window.chrome.webview;
  return {
    send: (text) => webview.postMessage(text),
    receive: (deliver) => webview.addEventListener('message', ({ data }) => deliver(data)),
  };
})())js";

}  // namespace zorv::platform::windows
