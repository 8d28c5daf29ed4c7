// The page side of the command bridge, injected before any page script runs. Each platform
// supplies its web view's channel, a script expression for an object with
//   send(text): posts one message to the host
//   receive(deliver): the channel calls deliver(message) with each JSON message from the host
// and the page gets the same two functions everywhere, in its top document only: frames have no
// business with the host, so the channel is not even opened there:
//   window.zorvHost.invoke(name, args) -> Promise: resolves with the value, rejects with the failure text
//   window.zorvHost.listen(event, handler) -> Promise that settles once the subscription stands;
//                                             the handler receives { payload }
// Calls are numbered; each reply names the call it answers (bridge/messages.hpp).
#pragma once

#include <string>
#include <string_view>

namespace zorv {

inline std::string page_bridge_script(std::string_view channel) {
  return R"js((() => {
  if (window !== window.top) return;
  const channel = )js" +
         std::string{channel} + R"js(;
  const listeners = new Map();
  const pending = new Map();
  let last = 0;

  const deliver = (message) => {
    if (typeof message?.event === 'string') {
      for (const handler of listeners.get(message.event) ?? []) {
        try {
          handler({ payload: message.payload });
        } catch (error) {
          console.error(error);
        }
      }
      return;
    }
    const settle = pending.get(message?.reply);
    if (!settle) return;
    pending.delete(message.reply);
    if (message.ok) settle.resolve(message.value);
    else settle.reject(message.failure);
  };
  channel.receive(deliver);

  const invoke = (name, args = {}) =>
    new Promise((resolve, reject) => {
      const text = JSON.stringify({ name: String(name), args });
      last += 1;
      pending.set(last, { resolve, reject });
      channel.send(`${last} ${text}`);
    });

  const listen = (event, handler) => {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(handler);
    return Promise.resolve(() => listeners.get(name).delete(handler));
  };

  Object.defineProperty(window, 'zorvHost', { value: Object.freeze({ invoke, listen }) });
})();)js";
}

}  // namespace zorv
