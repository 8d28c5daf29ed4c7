// Runs this build's update commands as the launcher runs them (self_update_driver, beside the
// test program) against a development website, trusting the test's update key, and reads what
// they did. The tests' Python side starts the website and passes its origin and the key in the
// environment: ZORV_TEST_UPDATE_PUBKEY is the base64 text of the minisign public-key file.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "installed_launcher.hpp"

namespace zorv::testing {

// The value of environment variable `name`, if it is set.
std::optional<std::wstring> environment(const wchar_t* name);

class UpdateDriverTest : public CleanInstallation {
 protected:
  void SetUp() override;
  void TearDown() override;

  struct Outcome {
    DWORD status;
    std::string found;    // check_update's answer
    std::string failure;  // install_update's failure text, if any
  };

  // Runs the update commands against the website whose origin environment variable `website`
  // holds.
  Outcome update_from(const wchar_t* website);

  // Whether the installation is of `version`, with its program in place.
  static bool installed_as(const std::string& version);

 private:
  std::optional<std::wstring> pubkey_;
  std::filesystem::path result_file_;
};

}  // namespace zorv::testing
