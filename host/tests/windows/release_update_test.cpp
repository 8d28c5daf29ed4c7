// A release, end to end under Wine: the update commands of an earlier version (self_update_driver
// of this build folder, which is built as a version before the release) find the release at a
// development website that serves the folder packaging/release wrote, download and verify its
// signed installer and start it passively; the installer puts the release's launcher in place
// and starts it. Without a WebView2 runtime, as under Wine, the launcher shows the player what
// is missing in a message box and ends: that box is how this test sees it start.
//
// The release layer (packaging/tests/test_update_from_release.py) builds this program, starts
// the website and passes in the environment: ZORV_TEST_WEBSITE, its origin;
// ZORV_TEST_UPDATE_PUBKEY, the release's update key; ZORV_TEST_RELEASE_VERSION; and
// ZORV_TEST_RELEASE_PROGRAM, the launcher program unpacked from the release's installer.
#include <windows.h>
// after windows.h
#include <tlhelp32.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "message_box.hpp"
#include "update_driver.hpp"

namespace zorv::testing {
namespace {

namespace fs = std::filesystem;

// Whether process `id` runs `program`.
bool runs(DWORD id, const fs::path& program) {
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return false;
  std::wstring image(MAX_PATH, L'\0');
  DWORD length = static_cast<DWORD>(image.size());
  const bool named = QueryFullProcessImageNameW(process, 0, image.data(), &length);
  CloseHandle(process);
  std::error_code unknown;
  return named && fs::equivalent(image.substr(0, length), program, unknown);
}

// The program that process `id` was started by.
std::optional<std::wstring> parent_program(DWORD id) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<PROCESSENTRY32W> processes;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    processes.push_back(entry);
  }
  CloseHandle(snapshot);
  const auto child = std::ranges::find(processes, id, &PROCESSENTRY32W::th32ProcessID);
  if (child == processes.end()) return std::nullopt;
  const auto parent =
      std::ranges::find(processes, child->th32ParentProcessID, &PROCESSENTRY32W::th32ProcessID);
  if (parent == processes.end()) return std::nullopt;
  return parent->szExeFile;
}

using ReleaseUpdate = UpdateDriverTest;

TEST_F(ReleaseUpdate, TheEarlierVersionInstallsTheReleaseAndTheReleasedLauncherStarts) {
  const std::optional<std::wstring> wide_version = environment(L"ZORV_TEST_RELEASE_VERSION");
  const std::optional<std::wstring> release_program = environment(L"ZORV_TEST_RELEASE_PROGRAM");
  ASSERT_TRUE(wide_version && release_program) << "run by the release layer, which names the release";
  const std::string version{wide_version->begin(), wide_version->end()};

  const Outcome outcome = update_from(L"ZORV_TEST_WEBSITE");
  EXPECT_TRUE(outcome.found.starts_with("{\"version\":\"" + version + "\",\"notes\":")) << outcome.found;
  ASSERT_EQ(outcome.status, 0u) << outcome.failure;

  // The installer runs on after the driver has ended; passive, it starts the installed launcher.
  ASSERT_TRUE(wait_until([&] { return installed_as(version); }))
      << "installed version: " << fs::path{uninstall_value(L"DisplayVersion").value_or(L"none")}.string();
  std::optional<OpenMessageBox> box;
  ASSERT_TRUE(wait_until([&] {
    box = find_message_box([](DWORD process) { return runs(process, installed_program()); });
    return box.has_value();
  })) << "the installed launcher showed nothing";
  // The installer runs with administrator rights, as every program does under Wine: the launcher
  // it started handed its start to the desktop's shell, which started this one.
  EXPECT_EQ(parent_program(box->process), L"explorer.exe");
  // Wine has no WebView2 runtime: the installed launcher offers to install it.
  EXPECT_EQ(box->title, L"ZORV HOLD");
  const std::vector<std::wstring> texts = control_texts(box->window);
  EXPECT_NE(std::ranges::find(texts, L"ZORV HOLD needs the Microsoft Edge WebView2 Runtime. Install it now?"),
            texts.end());

  // What was installed and started is the release's own program, Authenticode signature and all.
  const std::string installed = read_file(installed_program());
  EXPECT_FALSE(installed.empty());
  EXPECT_TRUE(installed == read_file(*release_program)) << "the installed program is not the release's";

  // Closed, it ends with a failure, as it does without a runtime.
  const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, box->process);
  ASSERT_NE(process, nullptr);
  EXPECT_TRUE(press_button(box->window, L"Close"));
  DWORD status = ~0u;
  EXPECT_EQ(WaitForSingleObject(process, 30'000), WAIT_OBJECT_0);
  GetExitCodeProcess(process, &status);
  CloseHandle(process);
  EXPECT_EQ(status, 1u);
}

}  // namespace
}  // namespace zorv::testing
