// The real launcher program under Wine, which has no WebView2 runtime: it offers the player to
// install it, in a dialog in the system's language, and exits with a failure status when the
// player closes. Run once beside the real loader (which finds no runtime) and once without any
// loader; and where Windows speaks Mongolian (the test run with Wine's language Mongolian), in
// Mongolian.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "message_box.hpp"

namespace {

using zorv::testing::find_message_box;
using zorv::testing::OpenMessageBox;

struct Outcome {
  std::wstring title;
  std::vector<std::wstring> texts;
  bool closed = false;
  DWORD status = 0;
};

// Starts `program`, reads its dialog and presses `close`.
Outcome start_and_answer(const std::filesystem::path& program, const std::wstring& close) {
  std::wstring command = L"\"" + program.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started)) {
    ADD_FAILURE() << "the launcher did not start: error " << GetLastError();
    return {};
  }
  Outcome outcome;
  std::optional<OpenMessageBox> box;
  for (int waited = 0; waited < 600 && !box; ++waited) {
    if (WaitForSingleObject(started.hProcess, 100) == WAIT_OBJECT_0) break;
    box = find_message_box([&](DWORD process) { return process == started.dwProcessId; });
  }
  if (box) {
    outcome.title = box->title;
    outcome.texts = zorv::testing::control_texts(box->window);
    outcome.closed = zorv::testing::press_button(box->window, close);
  } else {
    ADD_FAILURE() << "no message box appeared";
  }
  if (WaitForSingleObject(started.hProcess, 30000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the launcher did not end";
    TerminateProcess(started.hProcess, 99);
  }
  GetExitCodeProcess(started.hProcess, &outcome.status);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return outcome;
}

bool shows(const Outcome& outcome, const std::wstring& text) {
  return std::ranges::find(outcome.texts, text) != outcome.texts.end();
}

// The offer to install the runtime, in one language's words, closed with its close button.
void expect_closed_offer(const Outcome& outcome, const std::wstring& question, const std::wstring& install) {
  EXPECT_EQ(outcome.title, L"ZORV HOLD");
  EXPECT_TRUE(shows(outcome, question));
  EXPECT_TRUE(shows(outcome, install));
  EXPECT_TRUE(outcome.closed) << "a close button";
  EXPECT_EQ(outcome.status, 1u);
}

TEST(LauncherStart, OffersTheMissingWebViewRuntimeAndExitsWithAFailureWhenClosed) {
  const std::filesystem::path built = ZORV_LAUNCHER;
  ASSERT_TRUE(std::filesystem::exists(built.parent_path() / "WebView2Loader.dll"));

  // The same program in a folder of its own, without the loader.
  const std::filesystem::path alone = std::filesystem::temp_directory_path() / "zorv-launcher-alone";
  std::filesystem::remove_all(alone);
  std::filesystem::create_directories(alone);
  std::filesystem::copy_file(built, alone / built.filename());

  for (const std::filesystem::path& program : {built, alone / built.filename()}) {
    SCOPED_TRACE(program.string());
    expect_closed_offer(start_and_answer(program, L"Close"),
                        L"ZORV HOLD needs the Microsoft Edge WebView2 Runtime. Install it now?", L"Install");
  }
  std::filesystem::remove_all(alone);
}

TEST(LauncherStart, OffersTheMissingWebViewRuntimeInMongolianWhereWindowsIsMongolian) {
  ASSERT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), LANG_MONGOLIAN)
      << "run with Wine's language Mongolian";
  expect_closed_offer(start_and_answer(ZORV_LAUNCHER, L"Хаах"),
                      L"ZORV HOLD-д Microsoft Edge WebView2 Runtime хэрэгтэй. Одоо суулгах уу?", L"Суулгах");
}

}  // namespace
