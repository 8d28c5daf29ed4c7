#include "platform/windows/bridge_messages.hpp"

#include <charconv>

namespace zorv::platform::windows {

std::optional<NumberedCall> split_numbered_call(std::string_view message) {
  const std::size_t space = message.find(' ');
  if (space == std::string_view::npos || space == 0) return std::nullopt;
  std::uint64_t id = 0;
  const char* end = message.data() + space;
  const auto [stop, error] = std::from_chars(message.data(), end, id);
  if (error != std::errc{} || stop != end || id == 0) return std::nullopt;
  return NumberedCall{id, message.substr(space + 1)};
}

std::string reply_message(std::uint64_t id, const CommandResult& result) {
  const OutJson reply = result ? OutJson{{"reply", id}, {"ok", true}, {"value", *result}}
                               : OutJson{{"reply", id}, {"ok", false}, {"failure", result.error()}};
  // Texts from the system may hold bytes that are not UTF-8; they must not stop the reply.
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string event_message(const std::string& event, const OutJson& payload) {
  return OutJson{{"event", event}, {"payload", payload}}.dump(-1, ' ', false,
                                                              nlohmann::json::error_handler_t::replace);
}

}  // namespace zorv::platform::windows
