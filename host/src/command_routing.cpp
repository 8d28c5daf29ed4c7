#include "command_routing.hpp"

#include <optional>

#include "command_call.hpp"

namespace zorv {

void route_command_call(
    std::string_view text,
    const std::function<bool(const std::string& name, const nlohmann::json& args, Reply reply)>& handle,
    Reply reply) {
  const std::optional<CommandCall> call = parse_command_call(text);
  if (!call) {
    reply(failure("malformed command call"));
  } else if (!handle(call->name, call->args, reply)) {
    reply(failure("Command " + call->name + " not found"));
  }
}

}  // namespace zorv
