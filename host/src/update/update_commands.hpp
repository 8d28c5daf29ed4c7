// The page's update commands. Each call builds its own updater from the configuration and
// checks from scratch; both run as tasks on the worker pool.
#pragma once

#include <functional>

#include "bridge.hpp"
#include "platform/system.hpp"
#include "update/updater.hpp"

namespace zorv {

// The updater as this build configures it, on this platform.
update::UpdaterOptions configured_updater_options(const platform::System& system);

// `UpdateInfo`: {"version": …, "notes": … or null}.
OutJson update_info(const update::AvailableUpdate& update);

// `check_update`: null when there is no newer version, otherwise its `UpdateInfo`.
CommandResult check_update_with(const update::UpdaterOptions& options);

// `install_update`: null when there is no newer version; otherwise starts its installer and
// calls `end_process(0)`, which does not return in the launcher.
CommandResult install_update_with(const update::UpdaterOptions& options,
                                  const std::function<void(int)>& end_process);

}  // namespace zorv
