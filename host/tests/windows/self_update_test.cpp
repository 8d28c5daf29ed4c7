// Self-update end to end: this build's update commands (self_update_driver, as this version)
// find a signed newer version of the stand-in's installer at the development website, download
// and verify it and start it passively, and the driver ends with 0; then the newer version is
// installed and started, while the driver still runs: the driver, claiming the desktop session
// as the launcher does, gave it up before the installer started, and the new version holds it.
// A package that does not match its signature is never run.
//
// self_update_test.py starts the websites and passes them in the environment:
// ZORV_TEST_WEBSITE offers the genuine package, ZORV_TEST_TAMPERED_WEBSITE the same package
// with one byte changed after signing, both signed with the key in ZORV_TEST_UPDATE_PUBKEY.
#include <filesystem>
#include <string_view>
#include <vector>

#include "update_driver.hpp"

namespace zorv::testing {
namespace {

namespace fs = std::filesystem;

// The start of check_update's answer that offers the newer version.
constexpr std::string_view OFFERED = "{\"version\":\"" ZORV_UPDATE_VERSION "\",\"notes\":";

// The install attempts' directories in the temporary folder, which the driver shares.
std::vector<fs::path> attempt_directories() {
  std::vector<fs::path> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::temp_directory_path())) {
    if (entry.path().filename().wstring().starts_with(L"zorv-launcher-update-"))
      found.push_back(entry.path());
  }
  return found;
}

using SelfUpdate = UpdateDriverTest;

TEST_F(SelfUpdate, ASignedNewerVersionIsDownloadedVerifiedAndInstalledPassively) {
  const Outcome outcome = update_from(L"ZORV_TEST_WEBSITE");
  EXPECT_TRUE(outcome.found.starts_with(OFFERED)) << outcome.found;
  ASSERT_EQ(outcome.status, 0u) << outcome.failure;

  // The installer runs on after the driver has ended; passive, it starts the new launcher.
  ASSERT_TRUE(wait_until([this] { return installed_as(ZORV_UPDATE_VERSION) && started_program(); }))
      << "installed version: " << fs::path{uninstall_value(L"DisplayVersion").value_or(L"none")}.string();
  EXPECT_TRUE(fs::equivalent(*started_program(), installed_program()));
}

TEST_F(SelfUpdate, APackageThatDoesNotMatchItsSignatureIsNeverRun) {
  const std::vector<fs::path> attempts_before = attempt_directories();
  const Outcome outcome = update_from(L"ZORV_TEST_TAMPERED_WEBSITE");
  EXPECT_EQ(outcome.status, 1u);
  EXPECT_TRUE(outcome.found.starts_with(OFFERED)) << outcome.found;
  EXPECT_EQ(outcome.failure, "signature: the update package does not match its signature");
  EXPECT_FALSE(fs::exists(install_dir()));
  EXPECT_FALSE(uninstall_entry_exists());
  EXPECT_FALSE(started_program());
  EXPECT_EQ(attempt_directories(), attempts_before) << "the downloaded package was left behind";
}

}  // namespace
}  // namespace zorv::testing
