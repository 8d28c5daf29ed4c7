// The page side of the command bridge, injected before any page script runs.
//   window.zorvHost.invoke(name, args) -> Promise: resolves with the value, rejects with the failure text
//   window.zorvHost.listen(event, handler) -> Promise that settles once the subscription stands;
//                                             the handler receives { payload }
// Calls travel as WebKit script messages whose reply is a JSON envelope; events arrive through
// a hidden dispatcher that the host calls with evaluate_javascript.
#pragma once

namespace zorv::platform_linux {

inline constexpr const char* BRIDGE_SCRIPT = R"js((() => {
  const channel = window.webkit.messageHandlers.zorvHost;
  const listeners = new Map();

  const invoke = (name, args = {}) =>
    channel.postMessage(JSON.stringify({ name: String(name), args })).then((envelope) => {
      const reply = JSON.parse(envelope);
      if (reply.ok) return reply.value;
      throw reply.failure;
    });

  const listen = (event, handler) => {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(handler);
    return Promise.resolve(() => listeners.get(name).delete(handler));
  };

  const dispatch = (event, payload) => {
    for (const handler of listeners.get(event) ?? []) {
      try {
        handler({ payload });
      } catch (error) {
        console.error(error);
      }
    }
  };

  Object.defineProperty(window, 'zorvHost', { value: Object.freeze({ invoke, listen }) });
  Object.defineProperty(window, '__zorvHostEvent', { value: dispatch });
})();)js";

}  // namespace zorv::platform_linux
