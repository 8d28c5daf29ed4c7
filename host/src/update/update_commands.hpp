// The page's update commands. Each call builds its own updater from the configuration and
// checks from scratch; both run as tasks on the worker pool.
#pragma once

#include <memory>
#include <mutex>

#include "bridge/reply.hpp"
#include "platform/single_instance.hpp"
#include "platform/system.hpp"
#include "update/updater.hpp"

namespace zorv {

// The updater as this build configures it, on this platform, its attempts kept in `attempts`,
// for a launcher that holds `claim` on the desktop session (or none).
update::UpdaterOptions configured_updater_options(const platform::System& system,
                                                  std::shared_ptr<update::Attempts> attempts,
                                                  std::shared_ptr<platform::InstanceClaim> claim);

// `start` for a launcher that holds `claim` (or none): the claim is given up before the installer
// starts, so that the new version it starts is never turned away by this launcher while it
// ends, and taken back when the installer cannot start. Should another launcher have started in
// that moment, this one goes on without the claim until it ends.
update::StartInstaller handing_over(std::shared_ptr<platform::InstanceClaim> claim,
                                    update::StartInstaller start);

// `UpdateInfo`: {"version": …, "notes": … or null}.
OutJson update_info(const update::AvailableUpdate& update);

// `check_update`: null when there is no newer version, otherwise its `UpdateInfo`.
CommandResult check_update_with(const update::UpdaterOptions& options);

// Installs run one at a time, whoever calls: a call while another runs, or once an installer
// has taken over, is refused and never starts a second installer.
struct InstallTurns {
  std::mutex running;
  bool handed_over = false;  // under `running`
};

// `install_update`: null when there is no newer version; otherwise starts its installer, which
// replaces the launcher and starts the new one, and the program ends.
CommandOutcome install_update_with(const update::UpdaterOptions& options, InstallTurns& turns);

}  // namespace zorv
