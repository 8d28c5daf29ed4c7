// One command call as the page's bridge script sends it: {"name": "...", "args": {...}} as JSON
// text. The text is bounded in size and nesting before it is parsed, so that no call can make
// the host exhaust its memory or its stack.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bridge.hpp"

namespace zorv {

inline constexpr std::size_t MAX_COMMAND_CALL_BYTES = 1024 * 1024;
// Arrays and objects inside one another, the call's own object included.
inline constexpr std::size_t MAX_COMMAND_CALL_DEPTH = 16;

struct CommandCall {
  std::string name;
  nlohmann::json args;  // an empty object when the call has none
};

// Nothing for a call that is too large, too deeply nested, not JSON, or without a text `name`;
// the bridge answers such a call with "malformed command call".
std::optional<CommandCall> parse_command_call(std::string_view text);

// Hands the call in `text` to `handle`, which returns false for a name it does not know. A
// malformed call and a declined name get their failure here, so that every shell answers
// them alike.
void route_command_call(
    std::string_view text,
    const std::function<bool(const std::string& name, const nlohmann::json& args, Reply reply)>& handle,
    Reply reply);

}  // namespace zorv
