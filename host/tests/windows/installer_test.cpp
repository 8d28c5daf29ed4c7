// Runs the launcher's installer the ways the user and the self-update run it, and reads back
// what it left: the program folder, the Start-menu shortcut and its application id, and the
// uninstall entry.
#include <windows.h>
// windows.h first: the shell headers build on its types.
#include <gtest/gtest.h>
#include <objbase.h>
#include <propidl.h>
#include <propsys.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr wchar_t UNINSTALL_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\zorv-launcher";
constexpr DWORD EXIT_NEWER_INSTALLED = 3;
// PKEY_AppUserModel_ID
constexpr PROPERTYKEY APP_USER_MODEL_ID = {
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};

std::wstring widen(std::string_view text) {
  return {text.begin(), text.end()};
}

fs::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  if (FAILED(SHGetKnownFolderPath(id, 0, nullptr, &path))) return {};
  fs::path result{path};
  CoTaskMemFree(path);
  return result;
}

fs::path install_dir() {
  return known_folder(FOLDERID_LocalAppData) / "Programs" / "zorv-launcher";
}
fs::path program() {
  return install_dir() / "zorv-launcher.exe";
}
fs::path shortcut() {
  return known_folder(FOLDERID_Programs) / "ZORV HOLD.lnk";
}

// Runs COMMAND_LINE and returns its exit status.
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

DWORD install(const char* installer, const wchar_t* mode) {
  return run(L"\"" + widen(installer) + L"\" " + mode);
}

// The uninstaller copies itself away and returns at once; the copy does the work.
bool wait_until(const std::function<bool()>& done) {
  for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

std::optional<std::wstring> uninstall_value(const wchar_t* name) {
  wchar_t value[1024];
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, UNINSTALL_KEY, name, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring{value};
}

bool uninstall_entry_exists() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, UNINSTALL_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

struct Shortcut {
  std::wstring target;
  // Nothing where the shell cannot read a shortcut's properties: Wine 8 answers E_NOTIMPL.
  std::optional<std::wstring> app_id;
};

std::optional<Shortcut> read_shortcut(const fs::path& path) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return std::nullopt;
  }
  std::optional<Shortcut> result;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
      result.emplace();
      wchar_t target[MAX_PATH] = L"";
      link->GetPath(target, MAX_PATH, nullptr, 0);
      result->target = target;
      IPropertyStore* store = nullptr;
      if (SUCCEEDED(link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store)))) {
        PROPVARIANT value;
        PropVariantInit(&value);
        if (SUCCEEDED(store->GetValue(APP_USER_MODEL_ID, &value))) {
          result->app_id = value.vt == VT_LPWSTR ? value.pwszVal : L"";
        }
        PropVariantClear(&value);
        store->Release();
      }
    }
    file->Release();
  }
  link->Release();
  return result;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    remove_installation();
    marker_ = fs::temp_directory_path() / "zorv-stand-in-started";
    fs::remove(marker_);
    SetEnvironmentVariableW(L"ZORV_STAND_IN_MARKER", marker_.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"ZORV_STAND_IN_MARKER", nullptr);
    remove_installation();
    fs::remove(marker_);
    CoUninitialize();
  }

  static void remove_installation() {
    std::error_code ignored;
    fs::remove_all(install_dir(), ignored);
    fs::remove(shortcut(), ignored);
    RegDeleteTreeW(HKEY_CURRENT_USER, UNINSTALL_KEY);
  }

  // The path the stand-in program wrote when it was started, if it was.
  std::optional<std::wstring> started_program() const {
    if (!fs::exists(marker_)) return std::nullopt;
    const std::string bytes = read_file(marker_);
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  }

  fs::path marker_;
};

TEST_F(Installer, SilentInstallPutsEverythingInPlaceAndUninstallRemovesIt) {
  ASSERT_EQ(install(ZORV_INSTALLER, L"/S"), 0u);

  for (const char* file : {"zorv-launcher.exe", "WebView2Loader.dll", "uninstall.exe"}) {
    EXPECT_TRUE(fs::is_regular_file(install_dir() / file)) << file;
  }
  const auto link = read_shortcut(shortcut());
  ASSERT_TRUE(link.has_value());
  EXPECT_TRUE(fs::equivalent(link->target, program()));
  if (link->app_id) {
    EXPECT_EQ(*link->app_id, L"mn.zorvhold.launcher");
  } else {
    std::cout << "The shell cannot read the shortcut's application id here; docs/windows.md lists it.\n";
  }

  const std::wstring uninstaller = (install_dir() / "uninstall.exe").wstring();
  EXPECT_EQ(uninstall_value(L"DisplayName"), L"ZORV HOLD");
  EXPECT_EQ(uninstall_value(L"DisplayVersion"), widen(ZORV_VERSION));
  EXPECT_EQ(uninstall_value(L"Publisher"), L"zorvhold");
  EXPECT_EQ(uninstall_value(L"InstallLocation"), install_dir().wstring());
  EXPECT_EQ(uninstall_value(L"UninstallString"), L"\"" + uninstaller + L"\"");
  EXPECT_EQ(uninstall_value(L"QuietUninstallString"), L"\"" + uninstaller + L"\" /S");
  EXPECT_FALSE(started_program().has_value()) << "a silent install starts nothing";

  ASSERT_EQ(run(L"\"" + uninstaller + L"\" /S"), 0u);
  EXPECT_TRUE(wait_until([] { return !fs::exists(install_dir()); }));
  EXPECT_FALSE(fs::exists(shortcut()));
  EXPECT_FALSE(uninstall_entry_exists());
}

TEST_F(Installer, PassiveInstallStartsTheInstalledLauncher) {
  ASSERT_EQ(install(ZORV_INSTALLER, L"/passive"), 0u);
  EXPECT_EQ(uninstall_value(L"DisplayVersion"), widen(ZORV_VERSION));
  ASSERT_TRUE(wait_until([this] { return started_program().has_value(); }));
  EXPECT_TRUE(fs::equivalent(*started_program(), program()));
}

TEST_F(Installer, NewerVersionReplacesAnOlderOne) {
  ASSERT_EQ(install(ZORV_INSTALLER, L"/S"), 0u);
  ASSERT_EQ(install(ZORV_NEWER_INSTALLER, L"/S"), 0u);
  EXPECT_EQ(uninstall_value(L"DisplayVersion"), widen(ZORV_NEWER_VERSION));
}

TEST_F(Installer, UnattendedInstallNeverReplacesANewerVersion) {
  ASSERT_EQ(install(ZORV_NEWER_INSTALLER, L"/S"), 0u);
  const auto installed_at = fs::last_write_time(program());

  for (const wchar_t* mode : {L"/passive", L"/S"}) {
    SCOPED_TRACE(std::string(mode, mode + wcslen(mode)));
    EXPECT_EQ(install(ZORV_INSTALLER, mode), EXIT_NEWER_INSTALLED);
    EXPECT_EQ(uninstall_value(L"DisplayVersion"), widen(ZORV_NEWER_VERSION));
    EXPECT_EQ(fs::last_write_time(program()), installed_at);
    EXPECT_FALSE(started_program().has_value());
  }
}

}  // namespace
