// The page side of the command bridge, injected before any page script runs. Each platform
// supplies the transport, a script expression for an object with
//   call(text) -> Promise of the reply envelope {ok, value} or {ok: false, failure}
//   onEvent(dispatch): the transport calls dispatch(event, payload) for each event
// and the page gets the same two functions everywhere:
//   window.zorvHost.invoke(name, args) -> Promise: resolves with the value, rejects with the failure text
//   window.zorvHost.listen(event, handler) -> Promise that settles once the subscription stands;
//                                             the handler receives { payload }
#pragma once

#include <string>
#include <string_view>

namespace zorv::platform {

inline std::string bridge_script(std::string_view transport) {
  return R"js(((transport) => {
  const listeners = new Map();

  const invoke = (name, args = {}) =>
    transport.call(JSON.stringify({ name: String(name), args })).then((reply) => {
      if (reply.ok) return reply.value;
      throw reply.failure;
    });

  const listen = (event, handler) => {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(handler);
    return Promise.resolve(() => listeners.get(name).delete(handler));
  };

  transport.onEvent((event, payload) => {
    for (const handler of listeners.get(event) ?? []) {
      try {
        handler({ payload });
      } catch (error) {
        console.error(error);
      }
    }
  });

  Object.defineProperty(window, 'zorvHost', { value: Object.freeze({ invoke, listen }) });
})()js" + std::string{transport} +
         ");";
}

}  // namespace zorv::platform
