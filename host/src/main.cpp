// Starts the launcher: puts the platform's shell and facilities together with the core, then
// runs the window on the page served from memory until the program ends.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "application.hpp"
#include "assets.hpp"
#include "bridge/bridge.hpp"
#include "commands.hpp"
#include "config.hpp"
#include "platform/desktop_user_start.hpp"
#include "platform/shell.hpp"
#include "platform/single_instance.hpp"
#include "platform/system.hpp"
#include "platform/tls_floor.hpp"
#include "update/attempt_directory.hpp"

namespace {

std::vector<zorv::platform::WindowIcon> window_icons() {
  std::vector<zorv::platform::WindowIcon> icons;
  for (const zorv::Asset& asset : zorv::WINDOW_ICONS) {
    if (auto png = zorv::decompress(asset))
      icons.push_back({std::stoi(std::string{asset.key}), std::move(*png)});
  }
  return icons;
}

zorv::platform::WindowContent window_content() {
  return {
      .window = zorv::config::MAIN_WINDOW,
      .start_page = std::string{zorv::config::START_PAGE},
      .icons = window_icons(),
      .resolver = zorv::page_resolver(zorv::PAGE_ASSETS, zorv::config::content_security_policy()),
  };
}

zorv::Result<> setup(const zorv::CommandContext& context) {
  // Downloads of launchers that were killed mid-update, off the window's thread.
  context.app->run_task(
      [files = context.system.files] { zorv::update::sweep_abandoned_attempts(*files, files->temp_root()); });
  return context.push_to_talk->start_watcher(context.app, context.system.keyboard, context.system.processes);
}

}  // namespace

int main() {
  // Started elevated by an installer run as administrator: the player's own start takes over.
  if (zorv::platform::hand_start_to_desktop_user()) return 0;
  // Before anything can read the environment or open a connection.
  zorv::platform::require_tls_1_2();

  // One launcher per desktop session, decided first, before any window, listener or key watcher
  // exists: a later start brings the running launcher's window to the front and ends.
  const zorv::platform::InstanceStart instance = zorv::platform::claim_single_instance(zorv::config::APP_ID);
  if (instance.another_runs) return instance.another_silent ? 1 : 0;

  zorv::Result<std::shared_ptr<zorv::platform::Shell>> shell = zorv::platform::create_shell();
  if (!shell) {
    std::cerr << "error while running the launcher: " << shell.error() << std::endl;
    return 1;
  }
  if (instance.claim) {
    instance.claim->answer_present([shell = *shell](const std::string& activation) {
      shell->run_on_window_thread([shell, activation] { shell->present(activation); });
    });
  }

  zorv::platform::System system = zorv::platform::create_system(zorv::config::APP_ID);
  auto bridge = std::make_shared<zorv::Bridge>(std::move(*shell), instance.claim);
  auto app = std::make_shared<zorv::Application>(bridge, system.url_opener, system.notifier);
  const zorv::CommandContext context =
      zorv::make_command_context(std::move(app), std::move(system), instance.claim);
  // A download that completes while the window goes starts no installer.
  bridge->on_end([attempts = context.attempts] { attempts->close(); });

  const zorv::Result<int> status = bridge->run(
      window_content(),
      [context](const std::string& name, const nlohmann::json& args, zorv::Reply reply) {
        return zorv::dispatch_command(context, name, args, std::move(reply));
      },
      [context] { return setup(context); });
  // Closed during a download: the partial package goes with the launcher.
  context.attempts->remove_unfinished();
  return status ? *status : 1;
}
