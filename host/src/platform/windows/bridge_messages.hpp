// The command bridge's messages over WebView2's web messages. The page posts each call as the
// text "ID CALL" (a positive whole number, a space, the call's JSON); the shell posts JSON back:
//   {"reply": ID, "ok": true, "value": ...} or {"reply": ID, "ok": false, "failure": "..."}
//   {"event": NAME, "payload": ...}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge.hpp"

namespace zorv::platform::windows {

// The page's end: posts calls with increasing numbers and settles each call's promise with the
// reply of its number; events go to the dispatcher. Defined only in the top document, as
// frames have no business with the host.
inline constexpr const char* BRIDGE_TRANSPORT = R"js((() => {
  if (window !== window.top || !window.chrome?.webview) throw new Error('no host bridge here');
  const webview = window.chrome.webview;
  const pending = new Map();
  let last = 0;
  let dispatch = () => {};
  webview.addEventListener('message', ({ data }) => {
    if (typeof data?.event === 'string') return dispatch(data.event, data.payload);
    const settle = pending.get(data?.reply);
    if (!settle) return;
    pending.delete(data.reply);
    settle(data);
  });
  return {
    call: (text) =>
      new Promise((settle) => {
        last += 1;
        pending.set(last, settle);
        webview.postMessage(`${last} ${text}`);
      }),
    onEvent: (handler) => {
      dispatch = handler;
    },
  };
})())js";

struct NumberedCall {
  std::uint64_t id;
  std::string_view call;
};

// The number and the call of one message from the page; nothing for a message without a number
// to answer.
std::optional<NumberedCall> split_numbered_call(std::string_view message);

std::string reply_message(std::uint64_t id, const CommandResult& result);
std::string event_message(const std::string& event, const OutJson& payload);

}  // namespace zorv::platform::windows
