#include "commands.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

#include "config.hpp"
#include "join_address.hpp"
#include "link_policy.hpp"
#include "ptt.hpp"
#include "sign_in.hpp"
#include "text.hpp"
#include "update/update_commands.hpp"

namespace zorv {
namespace {

using CommandFn = CommandResult (*)(const AppHandle& app, const ArgReader& args);

struct Command {
  std::string_view name;
  bool runs_as_task;  // on the worker pool instead of the thread that delivers the call
  CommandFn run;
};

CommandResult failure_or_null(const std::optional<std::string>& error) {
  return error ? CommandResult::fail(*error) : CommandResult::success();
}

CommandResult site_url(const AppHandle&, const ArgReader&) {
  return CommandResult::success(std::string{config::SITE_URL});
}

CommandResult open_link(const AppHandle& app, const ArgReader& args) {
  const std::string url = args.text("url");
  if (!is_link_allowed(url, config::SITE_URL)) return CommandResult::fail("link not allowed");
  return failure_or_null(app->open_url(url));
}

CommandResult play(const AppHandle& app, const ArgReader& args) {
  // Steam's start URL cannot carry a server address, so a well-formed join address changes
  // nothing about what is opened; the page shows the player how to join instead.
  const std::optional<std::string> address = args.text_or_null("address");
  [[maybe_unused]] const bool joinable = address && is_join_address(*address);
  return failure_or_null(app->open_url(std::string{GAME_START_URL}));
}

CommandResult notify(const AppHandle& app, const ArgReader& args) {
  const std::string title = args.text("title");
  const std::string body = args.text("body");
  return failure_or_null(app->notify(text::first_code_points(title, NOTIFICATION_TITLE_LIMIT),
                                     text::first_code_points(body, NOTIFICATION_BODY_LIMIT)));
}

constexpr std::array COMMANDS{
    Command{"site_url", false, site_url},
    Command{"open_link", false, open_link},
    Command{"play", false, play},
    Command{"notify", false, notify},
    Command{"begin_login", false, begin_login},
    Command{"set_ptt_key", false, set_ptt_key},
    Command{"check_update", true, check_update},
    Command{"install_update", true, install_update},
};

CommandResult run_command(const Command& command, const AppHandle& app, const nlohmann::json& args) {
  // Failures leave the bridge only as texts: an argument error (InvalidArgs) or any other.
  try {
    return command.run(app, ArgReader{command.name, args});
  } catch (const std::exception& e) {
    return CommandResult::fail(e.what());
  }
}

}  // namespace

bool dispatch_command(const AppHandle& app, const std::string& name, const nlohmann::json& args,
                      Reply reply) {
  const auto it =
      std::find_if(COMMANDS.begin(), COMMANDS.end(), [&](const Command& c) { return c.name == name; });
  if (it == COMMANDS.end()) return false;
  const Command& command = *it;
  if (command.runs_as_task) {
    app->run_task(
        [&command, app, args, reply = std::move(reply)] { reply(run_command(command, app, args)); });
  } else {
    reply(run_command(command, app, args));
  }
  return true;
}

}  // namespace zorv
