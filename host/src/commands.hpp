// The page's commands: one table from name to handler. Adding a command touches the table
// and one function.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "args.hpp"
#include "bridge.hpp"
#include "platform/app_handle.hpp"

namespace zorv {

// "steam://rungameid/376210": Steam starts The Isle.
inline constexpr std::string_view GAME_START_URL = "steam://rungameid/376210";
inline constexpr std::size_t NOTIFICATION_TITLE_LIMIT = 80;
inline constexpr std::size_t NOTIFICATION_BODY_LIMIT = 200;

// Dispatches one call by its exact name. Returns false for a name that is not a command; the
// shell then fails the call with "Command {name} not found". Otherwise `reply` is called
// exactly once: at once for commands that answer at once, from a worker for tasks.
bool dispatch_command(const AppHandle& app, const std::string& name, const nlohmann::json& args, Reply reply);

}  // namespace zorv
