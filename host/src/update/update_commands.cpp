#include "update/update_commands.hpp"

#include <exception>

#include "config.hpp"
#include "platform/process.hpp"

namespace zorv {

update::UpdaterOptions configured_updater_options() {
  const config::UpdaterSettings settings = config::updater_settings();
  return update::UpdaterOptions{
      .endpoint = settings.endpoint,
      .pubkey = std::string{settings.pubkey},
      .current_version = std::string{config::VERSION},
      .target = std::string{settings.target},
      .installer_kind = std::string{settings.installer_kind},
      .install_mode = std::string{settings.install_mode},
      .https_only = build::RELEASE,
      .temp_parent = platform::temp_root(),
      .start_installer = platform::start_detached,
  };
}

OutJson update_info(const update::AvailableUpdate& update) {
  return {{"version", update.version}, {"notes", update.notes ? OutJson(*update.notes) : nullptr}};
}

CommandResult check_update_with(const update::UpdaterOptions& options) {
  try {
    const auto update = update::Updater{options}.check();
    return update ? CommandResult::success(update_info(*update)) : CommandResult::success();
  } catch (const std::exception& e) {
    return CommandResult::fail(e.what());
  }
}

CommandResult install_update_with(const update::UpdaterOptions& options,
                                  const std::function<void(int)>& end_process) {
  try {
    const update::Updater updater{options};
    const auto update = updater.check();
    if (!update) return CommandResult::success();
    updater.install(*update);
  } catch (const std::exception& e) {
    return CommandResult::fail(e.what());
  }
  // The installer replaces the launcher and starts the new one.
  end_process(0);
  return CommandResult::success();
}

CommandResult check_update(const AppHandle&, const ArgReader&) {
  return check_update_with(configured_updater_options());
}

CommandResult install_update(const AppHandle& app, const ArgReader&) {
  return install_update_with(configured_updater_options(), [&app](int status) { app->end_program(status); });
}

}  // namespace zorv
