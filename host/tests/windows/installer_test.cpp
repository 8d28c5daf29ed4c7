// Runs the launcher's installer the ways the user and the self-update run it, and reads back
// what it left: the program folder, the Start-menu shortcut and its application id, the
// registration of that id, and the uninstall entry.
#include "installed_launcher.hpp"
// after windows.h: the shell headers build on its types.
#include <objbase.h>
#include <propidl.h>
#include <propsys.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <iostream>
#include <optional>
#include <string>

#include "installation_seen.hpp"
#include "platform/windows/main_window.hpp"

namespace zorv::testing {
namespace {

namespace fs = std::filesystem;

constexpr DWORD EXIT_NEWER_INSTALLED = 3;
// PKEY_AppUserModel_ID
constexpr PROPERTYKEY APP_USER_MODEL_ID = {
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};

DWORD install(const char* installer, const wchar_t* mode) {
  return run(L"\"" + widen(installer) + L"\" " + mode);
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

// What the installation shows now, as the stand-in writes what it saw when it was asked to close.
std::string installation_now() {
  return installation_seen(install_dir());
}

// The installed stand-in running as a launcher with its window, started by the test.
class RunningLauncher {
 public:
  RunningLauncher(const fs::path& mark, bool stuck) : mark_(mark) {
    fs::remove(mark_);
    SetEnvironmentVariableW(L"ZORV_STAND_IN_WINDOW", mark_.c_str());
    SetEnvironmentVariableW(L"ZORV_STAND_IN_STUCK", stuck ? L"1" : nullptr);
    std::wstring command = L"\"" + installed_program().wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &process_);
    SetEnvironmentVariableW(L"ZORV_STAND_IN_WINDOW", nullptr);
    SetEnvironmentVariableW(L"ZORV_STAND_IN_STUCK", nullptr);
  }
  RunningLauncher(const RunningLauncher&) = delete;
  RunningLauncher& operator=(const RunningLauncher&) = delete;

  ~RunningLauncher() {
    if (!started_) return;
    if (!ended()) TerminateProcess(process_.hProcess, 99);
    WaitForSingleObject(process_.hProcess, 10'000);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    fs::remove(mark_);
  }

  // Whether its window, of the launcher's class, has come up.
  bool window_up() const {
    return started_ && wait_until([] { return platform::windows::find_main_window() != nullptr; });
  }
  bool ended() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0; }
  // What it saw of its program file as it ended on the request to close; nothing if it never did.
  std::optional<std::string> seen_at_close() const {
    if (!fs::exists(mark_)) return std::nullopt;
    return read_file(mark_);
  }

 private:
  fs::path mark_;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

using Installer = CleanInstallation;

// A running launcher keeps its program file, so the installer and the uninstaller ask it to
// close, as the player closes it, and wait for it to end before they touch a file.
TEST_F(Installer, InstallAndUninstallCloseARunningLauncherBeforeTheyTouchFiles) {
  const fs::path mark = fs::temp_directory_path() / "zorv-stand-in-closed";
  for (const wchar_t* mode : {L"/S", L"/passive"}) {
    SCOPED_TRACE(std::string(mode, mode + wcslen(mode)));
    ASSERT_EQ(install(ZORV_INSTALLER, L"/S"), 0u);
    const std::string installed = installation_now();
    {
      const RunningLauncher running(mark, false);
      ASSERT_TRUE(running.window_up());
      ASSERT_EQ(install(ZORV_NEWER_INSTALLER, mode), 0u);
      EXPECT_TRUE(running.ended()) << "the installer finished while the launcher ran";
      EXPECT_EQ(running.seen_at_close(), installed) << "the installer wrote files before the launcher ended";
    }
    EXPECT_EQ(uninstall_value(L"DisplayVersion"), widen(ZORV_NEWER_VERSION));
    const std::string replaced = installation_now();
    EXPECT_NE(replaced, installed);

    const RunningLauncher running(mark, false);
    ASSERT_TRUE(running.window_up());
    ASSERT_EQ(run(L"\"" + (install_dir() / "uninstall.exe").wstring() + L"\" /S"), 0u);
    // The uninstaller runs on from a copy of itself.
    EXPECT_TRUE(wait_until([] { return !fs::exists(install_dir()); }));
    EXPECT_TRUE(running.ended());
    EXPECT_EQ(running.seen_at_close(), replaced) << "files were removed before the launcher ended";
  }
}

// A launcher that does not end when asked is stuck: unattended, nobody can answer, and the
// installer ends it after its wait rather than fail on the running program file.
TEST_F(Installer, UnattendedInstallEndsALauncherThatDoesNotClose) {
  ASSERT_EQ(install(ZORV_INSTALLER, L"/S"), 0u);
  const RunningLauncher stuck(fs::temp_directory_path() / "zorv-stand-in-closed", true);
  ASSERT_TRUE(stuck.window_up());
  ASSERT_EQ(install(ZORV_NEWER_INSTALLER, L"/S"), 0u);
  EXPECT_TRUE(stuck.ended());
  EXPECT_FALSE(stuck.seen_at_close().has_value()) << "it never answered the request to close";
  EXPECT_EQ(uninstall_value(L"DisplayVersion"), widen(ZORV_NEWER_VERSION));
}

TEST_F(Installer, SilentInstallPutsEverythingInPlaceAndUninstallRemovesIt) {
  ASSERT_EQ(install(ZORV_INSTALLER, L"/S"), 0u);

  for (const char* file : {"zorv-launcher.exe", "WebView2Loader.dll", "uninstall.exe"}) {
    EXPECT_TRUE(fs::is_regular_file(install_dir() / file)) << file;
  }
  const auto link = read_shortcut(shortcut());
  ASSERT_TRUE(link.has_value());
  EXPECT_TRUE(fs::equivalent(link->target, installed_program()));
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

TEST_F(Installer, RegistersTheNotificationsNameAndIconAndUninstallRemovesThem) {
  ASSERT_EQ(install(ZORV_INSTALLER, L"/S"), 0u);

  EXPECT_EQ(app_id_value(L"DisplayName"), L"ZORV HOLD");
  const std::optional<std::wstring> icon = app_id_value(L"IconUri");
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(fs::path(*icon), install_dir() / "zorv-launcher.png");
  EXPECT_EQ(read_file(*icon).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << "a picture file";

  ASSERT_EQ(run(L"\"" + (install_dir() / "uninstall.exe").wstring() + L"\" /S"), 0u);
  EXPECT_TRUE(wait_until([] { return !fs::exists(install_dir()); }));
  EXPECT_FALSE(app_id_registered());
}

TEST_F(Installer, PassiveInstallStartsTheInstalledLauncher) {
  ASSERT_EQ(install(ZORV_INSTALLER, L"/passive"), 0u);
  EXPECT_EQ(uninstall_value(L"DisplayVersion"), widen(ZORV_VERSION));
  ASSERT_TRUE(wait_until([this] { return started_program().has_value(); }));
  EXPECT_TRUE(fs::equivalent(*started_program(), installed_program()));
}

TEST_F(Installer, NewerVersionReplacesAnOlderOne) {
  ASSERT_EQ(install(ZORV_INSTALLER, L"/S"), 0u);
  ASSERT_EQ(install(ZORV_NEWER_INSTALLER, L"/S"), 0u);
  EXPECT_EQ(uninstall_value(L"DisplayVersion"), widen(ZORV_NEWER_VERSION));
}

TEST_F(Installer, UnattendedInstallNeverReplacesANewerVersion) {
  ASSERT_EQ(install(ZORV_NEWER_INSTALLER, L"/S"), 0u);
  const auto installed_at = fs::last_write_time(installed_program());

  for (const wchar_t* mode : {L"/passive", L"/S"}) {
    SCOPED_TRACE(std::string(mode, mode + wcslen(mode)));
    EXPECT_EQ(install(ZORV_INSTALLER, mode), EXIT_NEWER_INSTALLED);
    EXPECT_EQ(uninstall_value(L"DisplayVersion"), widen(ZORV_NEWER_VERSION));
    EXPECT_EQ(fs::last_write_time(installed_program()), installed_at);
    EXPECT_FALSE(started_program().has_value());
  }
}

}  // namespace
}  // namespace zorv::testing
