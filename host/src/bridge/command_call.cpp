#include "bridge/command_call.hpp"

#include <utility>

namespace zorv {
namespace {

// How deeply arrays and objects nest in `text`, counted without parsing it. Brackets inside
// strings do not count; the answer is only exact for well-formed JSON, which is all it is
// needed for.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::optional<CommandCall> parse_command_call(std::string_view text) {
  if (text.size() > MAX_COMMAND_CALL_BYTES || nesting_depth(text) > MAX_COMMAND_CALL_DEPTH)
    return std::nullopt;
  nlohmann::json call = nlohmann::json::parse(text, nullptr, false);
  if (!call.is_object()) return std::nullopt;
  const auto name = call.find("name");
  if (name == call.end() || !name->is_string()) return std::nullopt;
  const auto args = call.find("args");
  return CommandCall{name->get<std::string>(),
                     args == call.end() ? nlohmann::json::object() : std::move(*args)};
}

}  // namespace zorv
