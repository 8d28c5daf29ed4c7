// The page's commands: one table from name to handler. Adding a command touches the table
// and one function.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app_services.hpp"
#include "bridge/reply.hpp"
#include "page_bursts.hpp"
#include "platform/system.hpp"
#include "ptt.hpp"
#include "sign_in.hpp"
#include "update/attempt_directory.hpp"
#include "update/update_commands.hpp"

namespace zorv {

// "steam://rungameid/376210": Steam starts The Isle.
inline constexpr std::string_view GAME_START_URL = "steam://rungameid/376210";
inline constexpr std::size_t NOTIFICATION_TITLE_LIMIT = 80;
inline constexpr std::size_t NOTIFICATION_BODY_LIMIT = 200;

// What the commands act on: the application, the platform, and what the commands keep between
// calls. Copies share everything; a task keeps its own copy.
struct CommandContext {
  AppHandle app;
  platform::System system;
  std::shared_ptr<PushToTalk> push_to_talk;
  std::shared_ptr<SignIn> sign_in;
  std::shared_ptr<update::Attempts> attempts;  // install attempts under way
  std::shared_ptr<InstallTurns> installs;
  std::shared_ptr<platform::InstanceClaim> instance;  // this launcher's claim on the session, or none
  std::shared_ptr<PageBursts> bursts;                 // what the page asked for lately
};

// A context with no push-to-talk key chosen, no sign-in attempt and no install attempt yet, for a
// launcher that holds `instance` on the desktop session (or none).
CommandContext make_command_context(AppHandle app, platform::System system,
                                    std::shared_ptr<platform::InstanceClaim> instance);

// Dispatches one call by its exact name. Returns false for a name that is not a command; the
// bridge then fails the call with "Command {name} not found". Otherwise `reply` is called
// exactly once: at once for commands that answer at once, from the worker pool for long work,
// from the opener thread for the commands that open a URL (a link, the game, the sign-in page).
bool dispatch_command(const CommandContext& context, const std::string& name, const nlohmann::json& args,
                      Reply reply);

}  // namespace zorv
