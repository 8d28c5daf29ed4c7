// The shells' common answer to a command call: the call goes to the command handler, and what
// the handler cannot take is failed the same way on every platform.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "bridge.hpp"

namespace zorv {

// Hands the call in `text` to `handle`, which returns false for a name it does not know. A
// malformed call and a declined name get their failure here, so that every shell answers
// them alike.
void route_command_call(
    std::string_view text,
    const std::function<bool(const std::string& name, const nlohmann::json& args, Reply reply)>& handle,
    Reply reply);

}  // namespace zorv
