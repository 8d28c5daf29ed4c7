// One command call as the page's bridge script sends it: {"name": "...", "args": {...}} as JSON
// text. The text is bounded in size and nesting before it is parsed, so that no call can make
// the host exhaust its memory or its stack.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zorv {

inline constexpr std::size_t MAX_COMMAND_CALL_BYTES = std::size_t{1024} * 1024;
// Arrays and objects inside one another, the call's own object included.
inline constexpr std::size_t MAX_COMMAND_CALL_DEPTH = 16;

struct CommandCall {
  std::string name;
  nlohmann::json args;  // an empty object when the call has none
};

// Nothing for a call that is too large, too deeply nested, not JSON, or without a text `name`;
// the bridge answers such a call with "malformed command call".
std::optional<CommandCall> parse_command_call(std::string_view text);

}  // namespace zorv
