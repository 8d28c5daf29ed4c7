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
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "installed_launcher.hpp"

namespace zorv::testing {
namespace {

namespace fs = std::filesystem;

// The start of check_update's answer that offers the newer version.
constexpr std::string_view OFFERED = "{\"version\":\"" ZORV_UPDATE_VERSION "\",\"notes\":";

std::optional<std::wstring> environment(const wchar_t* name) {
  std::wstring value(4096, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  if (length == 0 || length >= value.size()) return std::nullopt;
  value.resize(length);
  return value;
}

fs::path beside_this_program(const wchar_t* name) {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return fs::path{path}.parent_path() / name;
}

// The install attempts' directories in the temporary folder, which the driver shares.
std::vector<fs::path> attempt_directories() {
  std::vector<fs::path> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::temp_directory_path())) {
    if (entry.path().filename().wstring().starts_with(L"zorv-launcher-update-"))
      found.push_back(entry.path());
  }
  return found;
}

class SelfUpdate : public CleanInstallation {
 protected:
  void SetUp() override {
    CleanInstallation::SetUp();
    pubkey_ = environment(L"ZORV_TEST_UPDATE_PUBKEY");
    ASSERT_TRUE(pubkey_) << "run through self_update_test.py, which starts the websites";
    result_file_ = fs::temp_directory_path() / "zorv-self-update-result";
    fs::remove(result_file_);
  }
  void TearDown() override {
    fs::remove(result_file_);
    CleanInstallation::TearDown();
  }

  struct Outcome {
    DWORD status;
    std::string found;    // check_update's answer
    std::string failure;  // install_update's failure text, if any
  };

  // Runs the update commands against the website in environment variable `website`.
  Outcome update_from(const wchar_t* website) {
    const std::optional<std::wstring> origin = environment(website);
    if (!origin) {
      ADD_FAILURE() << "no website in the environment";
      return {~0u, "", ""};
    }
    const DWORD status = run(L"\"" + beside_this_program(L"self_update_driver.exe").wstring() + L"\" " +
                             *origin + L" " + *pubkey_ + L" \"" + result_file_.wstring() + L"\"");
    std::istringstream result{read_file(result_file_)};
    Outcome outcome{status, "", ""};
    std::getline(result, outcome.found);
    std::getline(result, outcome.failure);
    return outcome;
  }

  bool installed_as(const std::string& version) {
    return uninstall_value(L"DisplayVersion") == widen(version) && fs::is_regular_file(installed_program());
  }

  std::optional<std::wstring> pubkey_;
  fs::path result_file_;
};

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
  EXPECT_EQ(outcome.failure, "the update package does not match its signature");
  EXPECT_FALSE(fs::exists(install_dir()));
  EXPECT_FALSE(uninstall_entry_exists());
  EXPECT_FALSE(started_program());
  EXPECT_EQ(attempt_directories(), attempts_before) << "the downloaded package was left behind";
}

}  // namespace
}  // namespace zorv::testing
