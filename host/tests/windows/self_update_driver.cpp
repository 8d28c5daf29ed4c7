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
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <variant>

#include "config.hpp"
#include "platform/system.hpp"
#include "update/update_commands.hpp"

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  zorv::update::UpdaterOptions options = zorv::configured_updater_options(
      zorv::platform::create_system(zorv::config::APP_ID), std::make_shared<zorv::update::Attempts>(), nullptr);
  options.endpoint = std::string{argv[1]} + std::string{zorv::config::UPDATE_MANIFEST_PATH};
  options.pubkey = argv[2];
  std::ofstream result(argv[3], std::ios::binary | std::ios::trunc);

  const zorv::CommandResult found = zorv::check_update_with(options);
  result << (found ? found->dump() : found.error()) << std::endl;
  if (!found) return 1;
  if (found->is_null()) return 2;

  zorv::InstallTurns turns;
  const zorv::CommandOutcome outcome = zorv::install_update_with(options, turns);
  if (const auto* ends = std::get_if<zorv::ProgramEnds>(&outcome)) return ends->status;
  const zorv::CommandResult& installed = std::get<zorv::CommandResult>(outcome);
  result << (installed ? installed->dump() : installed.error()) << std::endl;
  return installed ? 2 : 1;
}
