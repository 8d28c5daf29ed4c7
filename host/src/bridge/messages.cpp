#include "bridge/messages.hpp"

#include <charconv>

namespace zorv {
namespace {

std::string json_text(const OutJson& message) {
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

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
  return json_text(result ? OutJson{{"reply", id}, {"ok", true}, {"value", *result}}
                          : OutJson{{"reply", id}, {"ok", false}, {"failure", result.error()}});
}

std::string event_message(const std::string& event, const OutJson& payload) {
  return json_text(OutJson{{"event", event}, {"payload", payload}});
}

}  // namespace zorv
