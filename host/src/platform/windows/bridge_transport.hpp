// The command bridge's channel over WebView2's web messages (see bridge/page_script.hpp): the
// page's messages are posted as strings, the host's arrive as JSON. Defined only in the top
// document, as frames have no business with the host.
#pragma once

namespace zorv::platform::windows {

inline constexpr const char* BRIDGE_TRANSPORT = R"js((() => {
  if (window !== window.top || !window.chrome?.webview) throw new Error('no host bridge here');
  const webview = window.chrome.webview;
  return {
    send: (text) => webview.postMessage(text),
    receive: (deliver) => webview.addEventListener('message', ({ data }) => deliver(data)),
  };
})())js";

}  // namespace zorv::platform::windows
