// Starts the launcher: the shell, the page served from memory, the commands and the setup step.
#include <iostream>
#include <optional>
#include <string>

#include "assets.hpp"
#include "commands.hpp"
#include "config.hpp"
#include "platform/process.hpp"
#include "platform/shell.hpp"
#include "ptt.hpp"
#include "update/attempt_directory.hpp"

namespace {

std::vector<zorv::WindowIcon> window_icons() {
  std::vector<zorv::WindowIcon> icons;
  for (const zorv::Asset& asset : zorv::WINDOW_ICONS) {
    if (auto png = zorv::decompress(asset))
      icons.push_back({std::stoi(std::string{asset.key}), std::move(*png)});
  }
  return icons;
}

std::optional<std::string> setup(const zorv::AppHandle& app) {
  // Downloads of launchers that were killed mid-update, off the window's thread.
  app->run_task([] { zorv::update::sweep_stale_attempts(zorv::platform::temp_root()); });
  return zorv::start_ptt_watcher(app);
}

}  // namespace

int main() {
  std::string error;
  auto shell = zorv::create_shell(error);
  if (!shell) {
    std::cerr << "error while running the launcher: " << error << std::endl;
    return 1;
  }

  const std::string policy = zorv::config::content_security_policy();
  zorv::ShellApplication app{
      .window = zorv::config::MAIN_WINDOW,
      .start_page = std::string{zorv::config::START_PAGE},
      .icons = window_icons(),
      .resolver =
          [policy](const std::string& path) { return zorv::resolve_page(path, zorv::PAGE_ASSETS, policy); },
      .commands = zorv::dispatch_command,
      .setup = setup,
  };
  const int status = shell->run(std::move(app), error);
  // Closed during a download: the partial package goes with the launcher.
  zorv::update::remove_unfinished_attempts();
  if (status != 0) std::cerr << error << std::endl;
  return status;
}
