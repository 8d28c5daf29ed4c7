#include "update_driver.hpp"

#include <sstream>

namespace zorv::testing {
namespace {

namespace fs = std::filesystem;

fs::path beside_this_program(const wchar_t* name) {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return fs::path{path}.parent_path() / name;
}

}  // namespace

std::optional<std::wstring> environment(const wchar_t* name) {
  std::wstring value(4096, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  if (length == 0 || length >= value.size()) return std::nullopt;
  value.resize(length);
  return value;
}

void UpdateDriverTest::SetUp() {
  CleanInstallation::SetUp();
  pubkey_ = environment(L"ZORV_TEST_UPDATE_PUBKEY");
  ASSERT_TRUE(pubkey_) << "run through the Python side of the test, which starts the website";
  result_file_ = fs::temp_directory_path() / "zorv-self-update-result";
  fs::remove(result_file_);
}

void UpdateDriverTest::TearDown() {
  fs::remove(result_file_);
  CleanInstallation::TearDown();
}

UpdateDriverTest::Outcome UpdateDriverTest::update_from(const wchar_t* website) {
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

bool UpdateDriverTest::installed_as(const std::string& version) {
  return uninstall_value(L"DisplayVersion") == widen(version) && fs::is_regular_file(installed_program());
}

}  // namespace zorv::testing
