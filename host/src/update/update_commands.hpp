// The page's update commands. Each call builds its own updater from the configuration and
// checks from scratch; both run as tasks on the worker pool.
#pragma once

#include <memory>
#include <mutex>

#include "bridge/reply.hpp"
#include "platform/system.hpp"
#include "update/updater.hpp"

namespace zorv {

// The updater as this build configures it, on this platform, its attempts kept in `attempts`.
update::UpdaterOptions configured_updater_options(const platform::System& system,
                                                  std::shared_ptr<update::Attempts> attempts);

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
