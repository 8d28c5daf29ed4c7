// Runs the launcher's installer the ways the user and the self-update run it, and reads back
// what it left: the program folder, the Start-menu shortcut (whose application id the launcher
// gives it), the registration of that id, the uninstall entry, and the player's data that an
// unattended uninstall keeps.
#include "installed_launcher.hpp"
// after windows.h: the shell headers build on its types.
#include <shlobj.h>

#include <fstream>
#include <optional>
#include <string>

#include "installation_seen.hpp"
#include "message_box.hpp"
#include "platform/windows/foreground_elevation.hpp"
#include "platform/windows/main_window.hpp"
#include "platform/windows/shortcut_identity.hpp"

namespace zorv::testing {
namespace {

namespace fs = std::filesystem;

constexpr DWORD EXIT_NEWER_INSTALLED = 3;
DWORD install(const char* installer, const wchar_t* mode) {
  return run(L"\"" + widen(installer) + L"\" " + mode);
}

fs::path desktop_shortcut() {
  PWSTR desktop = nullptr;
  SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &desktop);
  fs::path path = fs::path(desktop ? desktop : L"") / "ZORV HOLD.lnk";
  CoTaskMemFree(desktop);
  return path;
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
  // The launcher gives the shortcut its application id at its first start.
  const auto link = platform::windows::read_shortcut(shortcut());
  ASSERT_TRUE(link) << link.error();
  EXPECT_TRUE(fs::equivalent(link->target, installed_program()));
  EXPECT_EQ(shortcut_description(shortcut()), L"The ZORV HOLD launcher for The Isle");
  EXPECT_FALSE(fs::exists(desktop_shortcut())) << "unattended, no shortcut on the desktop";
  // The player's data, which an unattended uninstall keeps.
  const fs::path data = install_dir().parent_path().parent_path() / "mn.zorvhold.launcher";
  fs::create_directories(data);
  std::ofstream(data / "kept") << "sign-in";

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
  EXPECT_TRUE(fs::exists(data / "kept")) << "the player's data stays unless they choose otherwise";
  fs::remove_all(data);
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

bool under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST_F(Installer, PassiveInstallStartsTheInstalledLauncher) {
  ASSERT_EQ(install(ZORV_INSTALLER, L"/passive"), 0u);
  EXPECT_EQ(uninstall_value(L"DisplayVersion"), widen(ZORV_VERSION));
  ASSERT_TRUE(wait_until([this] { return started_program().has_value(); }));
  EXPECT_TRUE(fs::equivalent(*started_program(), installed_program()));
  // An installer without administrator rights starts the launcher itself. Under Wine every
  // program has them, as an installer run as administrator does, and the desktop is the
  // shell's: the launcher it starts hands its start to the shell.
  if (!platform::windows::runs_elevated()) {
    EXPECT_EQ(started_by(), L"installer");
  } else if (under_wine()) {
    EXPECT_EQ(started_by(), L"shell");
  }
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

// ---- Attended: what the installer tells and asks ----

// An installer started as the user starts it, whose message boxes the test answers in turn.
class AttendedInstaller {
 public:
  explicit AttendedInstaller(std::wstring command) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &process_);
  }
  ~AttendedInstaller() {
    if (!started_) return;
    if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 99);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  AttendedInstaller(const AttendedInstaller&) = delete;
  AttendedInstaller& operator=(const AttendedInstaller&) = delete;

  // The next message box's text, answered with the button `answer` ("OK", "No", …); nothing
  // when none comes.
  std::optional<std::wstring> answer_box(const std::wstring& answer) {
    std::optional<OpenMessageBox> box;
    wait_until([&] {
      box = find_message_box([&](DWORD process) { return process == process_.dwProcessId; });
      return box && !box->message.empty();
    });
    if (!box || box->message.empty()) return std::nullopt;
    press_button(box->window, answer);
    wait_until([&] { return !IsWindow(box->window); });
    return box->message;
  }

  // Closes the installer's last page with its button `close`, once the installation is done, and
  // its exit status.
  DWORD finish(const std::wstring& close = L"&Close") {
    wait_until([&] {
      const auto window = find_message_box([&](DWORD process) { return process == process_.dwProcessId; });
      return window && press_button(window->window, close);
    });
    if (WaitForSingleObject(process_.hProcess, 60'000) != WAIT_OBJECT_0) return 99;
    DWORD status = 0;
    GetExitCodeProcess(process_.hProcess, &status);
    return status;
  }

  bool started() const { return started_; }

 private:
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

const std::wstring RUNTIME_NOTE =
    L"ZORV HOLD needs the Microsoft Edge WebView2 Runtime, which this computer does not have yet.\r\n\r\n"
    L"ZORV HOLD will offer to set it up when it first starts.";
const std::wstring DESKTOP_QUESTION = L"Put a shortcut to ZORV HOLD on the desktop?";
constexpr wchar_t WEBVIEW2_CLIENT[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

TEST_F(Installer, AttendedSaysTheLauncherWillSetUpAMissingRuntimeAndOffersADesktopShortcut) {
  struct Case {
    const char* name;
    std::optional<std::wstring> registered;  // the runtime's pv for the user
    bool told;
    const wchar_t* desktop;  // the answer to the desktop question
  };
  const Case cases[] = {
      {"no runtime", std::nullopt, true, L"&Yes"},
      {"no version", L"0.0.0.0", true, L"&No"},
      {"a runtime for the user", L"131.0.2903.70", false, L"&No"},
  };
  for (const Case& c : cases) {
    RegDeleteTreeW(HKEY_CURRENT_USER, WEBVIEW2_CLIENT);
    if (c.registered)
      RegSetKeyValueW(HKEY_CURRENT_USER, WEBVIEW2_CLIENT, L"pv", REG_SZ, c.registered->c_str(),
                      static_cast<DWORD>((c.registered->size() + 1) * sizeof(wchar_t)));
    fs::remove(marker_);
    AttendedInstaller installer(L"\"" + widen(ZORV_INSTALLER) + L"\"");
    ASSERT_TRUE(installer.started()) << c.name;
    if (c.told) {
      EXPECT_EQ(installer.answer_box(L"OK"), RUNTIME_NOTE) << c.name;
    }
    EXPECT_EQ(installer.answer_box(c.desktop), DESKTOP_QUESTION) << c.name << ": never fails for the runtime";
    EXPECT_EQ(installer.finish(), 0u) << c.name;
    EXPECT_TRUE(fs::exists(installed_program())) << c.name;
    // The launcher it started (through the desktop's shell, a moment later) must be done before
    // the uninstaller can remove its program.
    EXPECT_TRUE(started_program_ended()) << c.name;
    const bool desktop = std::wstring{c.desktop} == L"&Yes";
    EXPECT_EQ(fs::exists(desktop_shortcut()), desktop) << c.name;
    ASSERT_EQ(run(L"\"" + (install_dir() / "uninstall.exe").wstring() + L"\" /S"), 0u);
    // The uninstaller runs from a copy of itself and removes the shortcuts after the folder.
    EXPECT_TRUE(wait_until([] { return !fs::exists(install_dir()) && !fs::exists(desktop_shortcut()); }))
        << c.name << ": the uninstaller removes the folder and the desktop shortcut";
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, WEBVIEW2_CLIENT);
}

TEST_F(Installer, AttendedUninstallRemovesThePlayersDataOnlyWhenAsked) {
  const fs::path data = install_dir().parent_path().parent_path() / "mn.zorvhold.launcher";
  for (const bool remove : {false, true}) {
    ASSERT_EQ(install(ZORV_INSTALLER, L"/S"), 0u);
    fs::create_directories(data / "EBWebView");
    std::ofstream(data / "EBWebView" / "kept") << "sign-in";
    // In place (_?=): the uninstaller does not copy itself elsewhere first.
    AttendedInstaller uninstaller(L"\"" + (install_dir() / "uninstall.exe").wstring() + L"\" _?=" +
                                  install_dir().wstring());
    ASSERT_TRUE(uninstaller.started());
    EXPECT_EQ(uninstaller.answer_box(remove ? L"&Yes" : L"&No"),
              L"Also remove your ZORV HOLD data (sign-in and settings) from this computer?");
    EXPECT_EQ(uninstaller.finish(), 0u);
    EXPECT_FALSE(fs::exists(installed_program()));
    EXPECT_EQ(fs::exists(data / "EBWebView" / "kept"), !remove) << (remove ? "removed" : "kept");
    fs::remove_all(data);
  }
}

// ---- The installer's language: Windows' display language ----

// Where Windows speaks Mongolian, so do the installer and the uninstaller: unattended in what
// they write (the shortcut's description), attended in what they tell and ask. NSIS's own words
// (the buttons of its pages) come from its Mongolian language file, its close button mended.
TEST_F(Installer, SpeaksMongolianWhereWindowsIsMongolian) {
  ASSERT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), LANG_MONGOLIAN)
      << "run with Wine's language Mongolian";
  ASSERT_EQ(install(ZORV_INSTALLER, L"/S"), 0u);
  EXPECT_EQ(shortcut_description(shortcut()), L"The Isle тоглоомын ZORV HOLD лаунчер");
  ASSERT_EQ(run(L"\"" + (install_dir() / "uninstall.exe").wstring() + L"\" /S"), 0u);
  ASSERT_TRUE(wait_until([] { return !fs::exists(install_dir()); }));

  RegDeleteTreeW(HKEY_CURRENT_USER, WEBVIEW2_CLIENT);
  AttendedInstaller installer(L"\"" + widen(ZORV_INSTALLER) + L"\"");
  ASSERT_TRUE(installer.started());
  EXPECT_EQ(installer.answer_box(L"OK"),
            L"ZORV HOLD-д Microsoft Edge WebView2 Runtime хэрэгтэй боловч энэ компьютерт одоогоор алга "
            L"байна.\r\n\r\n"
            L"ZORV HOLD анх эхлэхдээ үүнийг суулгахыг санал болгоно.");
  EXPECT_EQ(installer.answer_box(L"&No"), L"ZORV HOLD-ийн товчлолыг ширээний дэлгэц дээр тавих уу?");
  EXPECT_EQ(installer.finish(L"&Хаах"), 0u);
  EXPECT_TRUE(started_program_ended());

  AttendedInstaller uninstaller(L"\"" + (install_dir() / "uninstall.exe").wstring() + L"\" _?=" +
                                install_dir().wstring());
  ASSERT_TRUE(uninstaller.started());
  EXPECT_EQ(uninstaller.answer_box(L"&No"),
            L"Таны ZORV HOLD-ийн өгөгдлийг (нэвтрэлт, тохиргоо) энэ компьютерээс мөн устгах уу?");
  EXPECT_EQ(uninstaller.finish(L"&Хаах"), 0u);
  EXPECT_FALSE(fs::exists(installed_program()));
}

}  // namespace
}  // namespace zorv::testing
