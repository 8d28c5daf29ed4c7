#include "update/update_commands.hpp"

#include "config.hpp"

namespace zorv {

update::UpdaterOptions configured_updater_options(const platform::System& system,
                                                  std::shared_ptr<update::Attempts> attempts,
                                                  std::shared_ptr<platform::InstanceClaim> claim) {
  return update::UpdaterOptions{
      .endpoint = std::string{config::SITE_URL} + std::string{config::UPDATE_MANIFEST_PATH},
      .pubkey = std::string{config::UPDATE_PUBKEY},
      .current_version = std::string{config::VERSION},
      .target = std::string{config::UPDATE_TARGET},
      .installer_kind = std::string{config::INSTALLER_KIND},
      .install_mode = std::string{config::INSTALL_MODE},
      .https_only = build::RELEASE,
      .temp_parent = system.files->temp_root(),
      .attempts = std::move(attempts),
      .http = system.http,
      .files = system.files,
      .start_installer = handing_over(
          std::move(claim),
          [processes = system.processes](const std::string& program, const std::vector<std::string>& args,
                                         const platform::FileLock& lock) {
            return processes->start_detached(program, args, &lock);
          }),
  };
}

update::StartInstaller handing_over(std::shared_ptr<platform::InstanceClaim> claim,
                                    update::StartInstaller start) {
  if (!claim) return start;
  return
      [claim = std::move(claim), start = std::move(start)](
          const std::string& program, const std::vector<std::string>& args, const platform::FileLock& lock) {
        claim->release();
        Result<> started = start(program, args, lock);
        // Should another launcher have taken the claim meanwhile, that one keeps it.
        if (!started) static_cast<void>(claim->reclaim());
        return started;
      };
}

OutJson update_info(const update::AvailableUpdate& update) {
  return {{"version", update.version}, {"notes", update.notes ? OutJson(*update.notes) : nullptr}};
}

CommandResult check_update_with(const update::UpdaterOptions& options) {
  const auto update = update::Updater{options}.check();
  if (!update) return failure(update.error());
  return *update ? update_info(**update) : OutJson{};
}

CommandOutcome install_update_with(const update::UpdaterOptions& options, InstallTurns& turns) {
  const std::unique_lock turn(turns.running, std::try_to_lock);
  if (!turn.owns_lock() || turns.handed_over) return failure("an update is already being installed");
  const update::Updater updater{options};
  const auto update = updater.check();
  if (!update) return failure(update.error());
  if (!*update) return OutJson{};
  if (Result<> installed = updater.install(**update); !installed) return failure(installed.error());
  turns.handed_over = true;
  return ProgramEnds{0};
}

}  // namespace zorv
