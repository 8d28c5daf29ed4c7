#include "commands.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <iostream>
#include <utility>

#include "config.hpp"
#include "link_policy.hpp"
#include "ptt.hpp"
#include "sign_in.hpp"
#include "text.hpp"
#include "update/update_commands.hpp"

namespace zorv {
namespace {

using CommandFn = CommandOutcome (*)(const CommandContext& context, const ArgReader& args);

// Where a command runs.
enum class Runs {
  at_once,           // on the thread that delivers the call: the window's
  on_worker_pool,    // work that takes long: downloads, installs
  on_opener_thread,  // what hands a URL to the system, which may wait on a dialog of its own
};

struct Command {
  std::string_view name;
  Runs runs;
  CommandFn run;
};

CommandResult failure_or_null(const Result<>& done) {
  if (!done) return failure(done.error());
  return OutJson{};
}

CommandResult site_url(const CommandContext&, const ArgReader&) {
  return OutJson(std::string{config::SITE_URL});
}

CommandResult open_link(const CommandContext& context, const ArgReader& args) {
  const Result<std::string> url = args.text("url");
  if (!url) return failure(url.error());
  if (!is_link_allowed(*url, config::SITE_URL)) return failure("link not allowed");
  switch (context.bursts->link(*url)) {
    case PageBursts::Link::open:
      return failure_or_null(context.app->open_url(*url));
    case PageBursts::Link::repeated:
      return OutJson{};  // the browser has it open already
    case PageBursts::Link::too_many:
      return failure("too many links at once");
  }
  return failure("too many links at once");
}

CommandResult play(const CommandContext& context, const ArgReader& args) {
  // Steam's start URL cannot carry a server address, so the address changes nothing about what
  // is opened; the page shows the player how to join instead. It is still read, so that a call
  // with an address of the wrong type fails like any other.
  const Result<std::optional<std::string>> address = args.text_or_null("address");
  if (!address) return failure(address.error());
  return failure_or_null(context.app->open_url(std::string{GAME_START_URL}));
}

CommandResult notify(const CommandContext& context, const ArgReader& args) {
  const Result<std::string> title = args.text("title");
  if (!title) return failure(title.error());
  const Result<std::string> body = args.text("body");
  if (!body) return failure(body.error());
  if (!context.bursts->notification()) {
    std::cerr << "notification dropped: more than " << MAX_NOTIFICATIONS_PER_MINUTE << " a minute\n";
    return OutJson{};
  }
  return failure_or_null(context.app->notify(text::first_code_points(*title, NOTIFICATION_TITLE_LIMIT),
                                             text::first_code_points(*body, NOTIFICATION_BODY_LIMIT)));
}

CommandResult begin_login(const CommandContext& context, const ArgReader&) {
  // The browser is opening the sign-in asked for a moment ago; its listener waits for it.
  if (context.bursts->sign_in_under_way()) return OutJson{};
  CommandResult begun = context.sign_in->begin_login(context.app);
  if (begun) context.bursts->sign_in_started();
  return begun;
}

CommandResult set_ptt_key(const CommandContext& context, const ArgReader& args) {
  return context.push_to_talk->set_key(args);
}

CommandResult check_update(const CommandContext& context, const ArgReader&) {
  return check_update_with(configured_updater_options(context.system, context.attempts, context.instance));
}

CommandOutcome install_update(const CommandContext& context, const ArgReader&) {
  return install_update_with(configured_updater_options(context.system, context.attempts, context.instance),
                             *context.installs);
}

// A command whose outcome is always a reply.
template <CommandResult (*answer)(const CommandContext&, const ArgReader&)>
CommandOutcome replies(const CommandContext& context, const ArgReader& args) {
  return answer(context, args);
}

constexpr std::array COMMANDS{
    Command{"site_url", Runs::at_once, replies<site_url>},
    Command{"open_link", Runs::on_opener_thread, replies<open_link>},
    Command{"play", Runs::on_opener_thread, replies<play>},
    Command{"notify", Runs::at_once, replies<notify>},
    Command{"begin_login", Runs::on_opener_thread, replies<begin_login>},
    Command{"set_ptt_key", Runs::at_once, replies<set_ptt_key>},
    Command{"check_update", Runs::on_worker_pool, replies<check_update>},
    Command{"install_update", Runs::on_worker_pool, install_update},
};

CommandOutcome run_command(const Command& command, const CommandContext& context,
                           const nlohmann::json& args) {
  // Failures leave the bridge only as texts; an exception (no memory, say) becomes one too.
  try {
    return command.run(context, ArgReader{command.name, args});
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

}  // namespace

CommandContext make_command_context(AppHandle app, platform::System system,
                                    std::shared_ptr<platform::InstanceClaim> instance) {
  auto sign_in = std::make_shared<SignIn>(system.network, system.random);
  return {std::move(app),
          std::move(system),
          std::make_shared<PushToTalk>(),
          std::move(sign_in),
          std::make_shared<update::Attempts>(),
          std::make_shared<InstallTurns>(),
          std::move(instance),
          std::make_shared<PageBursts>()};
}

bool dispatch_command(const CommandContext& context, const std::string& name, const nlohmann::json& args,
                      Reply reply) {
  const auto it =
      std::find_if(COMMANDS.begin(), COMMANDS.end(), [&](const Command& c) { return c.name == name; });
  if (it == COMMANDS.end()) return false;
  const Command& command = *it;
  auto answer = [&command, context, args, reply = std::move(reply)] {
    reply(run_command(command, context, args));
  };
  switch (command.runs) {
    case Runs::at_once:
      answer();
      break;
    case Runs::on_worker_pool:
      context.app->run_task(std::move(answer));
      break;
    case Runs::on_opener_thread:
      context.app->run_on_opener_thread(std::move(answer));
      break;
  }
  return true;
}

}  // namespace zorv
