// Test program: the update commands of this build, as the launcher runs them, aimed at a
// development website on this machine and trusting a test key. It is what the self-update test
// starts in place of the launcher's window.
//
//   self_update_driver WEBSITE PUBKEY RESULT_FILE
//
// WEBSITE is the website's origin, PUBKEY the base64 text of a minisign public-key file.
// `check_update`'s answer, then `install_update`'s failure text, go into RESULT_FILE, one line
// each. When the install starts the installer, the program ends with status 0, as the launcher
// does; a failure ends it with 1, and no newer version with 2.
//
// Like the launcher, it claims the desktop session first (and ends with 3 if another launcher
// holds it), and it outlives the hand-over a while, as the launcher does while it writes the
// page's storage: until the new version has started (the file ZORV_STAND_IN_MARKER names, which
// the installed stand-in writes once it holds the session) or a minute has passed.
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "config.hpp"
#include "platform/single_instance.hpp"
#include "platform/system.hpp"
#include "update/update_commands.hpp"

namespace {

void wait_for_the_new_version() {
  const char* marker = std::getenv("ZORV_STAND_IN_MARKER");
  if (!marker) return;
  for (int waited = 0; waited < 600 && !std::filesystem::exists(marker); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Checks for the update and installs it; the exit status tells the test what happened.
int update(char** argv) {
  const zorv::platform::InstanceStart instance = zorv::platform::claim_single_instance(zorv::config::APP_ID);
  if (instance.another_runs) return 3;
  zorv::update::UpdaterOptions options =
      zorv::configured_updater_options(zorv::platform::create_system(zorv::config::APP_ID),
                                       std::make_shared<zorv::update::Attempts>(), instance.claim);
  options.endpoint = std::string{argv[1]} + std::string{zorv::config::UPDATE_MANIFEST_PATH};
  options.pubkey = argv[2];
  std::ofstream result(argv[3], std::ios::binary | std::ios::trunc);

  const zorv::CommandResult found = zorv::check_update_with(options);
  result << (found ? found->dump() : found.error()) << std::endl;
  if (!found) return 1;
  if (found->is_null()) return 2;

  zorv::InstallTurns turns;
  const zorv::CommandOutcome outcome = zorv::install_update_with(options, turns);
  if (const auto* ends = std::get_if<zorv::ProgramEnds>(&outcome)) {
    wait_for_the_new_version();
    return ends->status;
  }
  const zorv::CommandResult& installed = std::get<zorv::CommandResult>(outcome);
  result << (installed ? installed->dump() : installed.error()) << std::endl;
  return installed ? 2 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  try {
    return update(argv);
  } catch (const std::exception& e) {
    std::cerr << "the update driver failed: " << e.what() << std::endl;
    return 1;
  }
}
