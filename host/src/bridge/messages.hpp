// The bridge's messages as they travel between the page and the host. The page posts each call
// as the text "ID CALL" (a positive whole number, a space, the call's JSON); the host posts
// JSON back:
//   {"reply": ID, "ok": true, "value": ...} or {"reply": ID, "ok": false, "failure": "..."}
//   {"event": NAME, "payload": ...}
// Texts from the system may hold bytes that are not UTF-8: they are replaced, never thrown on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/reply.hpp"

namespace zorv {

struct NumberedCall {
  std::uint64_t id;
  std::string_view call;
};

// The number and the call of one message from the page; nothing for a message without a number
// to answer.
std::optional<NumberedCall> split_numbered_call(std::string_view message);

std::string reply_message(std::uint64_t id, const CommandResult& result);
std::string event_message(const std::string& event, const OutJson& payload);

}  // namespace zorv
