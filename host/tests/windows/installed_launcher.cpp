#include "installed_launcher.hpp"

#include <objbase.h>
#include <shlobj.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "installation_seen.hpp"

namespace zorv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr wchar_t UNINSTALL_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\zorv-launcher";
constexpr wchar_t APP_ID_KEY[] = L"Software\\Classes\\AppUserModelId\\mn.zorvhold.launcher";

fs::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  if (FAILED(SHGetKnownFolderPath(id, 0, nullptr, &path))) return {};
  fs::path result{path};
  CoTaskMemFree(path);
  return result;
}

}  // namespace

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::wstring widen(std::string_view ascii) {
  return {ascii.begin(), ascii.end()};
}

fs::path install_dir() {
  return known_folder(FOLDERID_LocalAppData) / "Programs" / "zorv-launcher";
}
fs::path installed_program() {
  return install_dir() / "zorv-launcher.exe";
}
fs::path shortcut() {
  return known_folder(FOLDERID_Programs) / "ZORV HOLD.lnk";
}

std::optional<std::wstring> shortcut_description(const fs::path& link) {
  IShellLinkW* shell_link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shell_link))))
    return std::nullopt;
  std::optional<std::wstring> description;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    wchar_t text[INFOTIPSIZE] = {};
    if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
        SUCCEEDED(shell_link->GetDescription(text, INFOTIPSIZE)))
      description = text;
    file->Release();
  }
  shell_link->Release();
  return description;
}

DWORD run(std::wstring command_line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    ADD_FAILURE() << "cannot start: " << std::string(command_line.begin(), command_line.end());
    return ~0u;
  }
  DWORD status = ~0u;
  if (WaitForSingleObject(process.hProcess, 120'000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &status);
  } else {
    ADD_FAILURE() << "still running after two minutes";
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

bool wait_until(const std::function<bool()>& done) {
  for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

namespace {

// The text value `name` of the current user's key `path`, of one of the `types` (RRF_RT_*), as
// stored.
std::optional<std::wstring> text_value(const wchar_t* path, const wchar_t* name, DWORD types) {
  wchar_t value[1024];
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, path, name, types | RRF_NOEXPAND, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring{value};
}

bool key_exists(const wchar_t* path) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

}  // namespace

std::optional<std::wstring> uninstall_value(const wchar_t* name) {
  return text_value(UNINSTALL_KEY, name, RRF_RT_REG_SZ);
}

bool uninstall_entry_exists() {
  return key_exists(UNINSTALL_KEY);
}

std::optional<std::wstring> app_id_value(const wchar_t* name) {
  return text_value(APP_ID_KEY, name, RRF_RT_REG_EXPAND_SZ);
}

bool app_id_registered() {
  return key_exists(APP_ID_KEY);
}

void CleanInstallation::SetUp() {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  ASSERT_TRUE(remove_installation()) << "an earlier installation is in the way";
  marker_ = usual_stand_in_marker();
  fs::remove(marker_);
  SetEnvironmentVariableW(L"ZORV_STAND_IN_MARKER", marker_.c_str());
}

void CleanInstallation::TearDown() {
  SetEnvironmentVariableW(L"ZORV_STAND_IN_MARKER", nullptr);
  EXPECT_TRUE(remove_installation());
  fs::remove(marker_);
  CoUninitialize();
}

bool CleanInstallation::remove_installation() {
  std::error_code ignored;
  fs::remove(shortcut(), ignored);
  RegDeleteTreeW(HKEY_CURRENT_USER, UNINSTALL_KEY);
  RegDeleteTreeW(HKEY_CURRENT_USER, APP_ID_KEY);
  return wait_until([] {
    std::error_code busy;
    fs::remove_all(install_dir(), busy);
    return !fs::exists(install_dir());
  });
}

std::optional<std::wstring> CleanInstallation::started_marker() const {
  if (!fs::exists(marker_)) return std::nullopt;
  const std::string bytes = read_file(marker_);
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

std::optional<std::wstring> CleanInstallation::started_program() const {
  const std::optional<std::wstring> marker = started_marker();
  if (!marker) return std::nullopt;
  return marker->substr(0, marker->find(L'\n'));
}

bool CleanInstallation::started_program_ended() const {
  return wait_until([this] {
    if (!started_marker()) return false;
    // A running program's file cannot be opened for writing.
    const HANDLE file = CreateFileW(installed_program().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
  });
}

std::wstring CleanInstallation::started_by() const {
  const std::optional<std::wstring> marker = started_marker();
  if (!marker || marker->find(L'\n') == std::wstring::npos) return {};
  return marker->substr(marker->find(L'\n') + 1);
}

}  // namespace zorv::testing
