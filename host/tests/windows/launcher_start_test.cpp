// The real launcher program under Wine, which has no WebView2 runtime: it tells the player what
// is missing and where to get it, in a message box, and exits with a failure status. Run once
// beside the real loader (which finds no runtime) and once without any loader.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

namespace {

struct Window {
  DWORD process;
  HWND found = nullptr;
};

// The message box of process `process`, if it is open.
HWND message_box_of(DWORD process) {
  Window search{process};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* wanted = reinterpret_cast<Window*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        // A message box is found once it shows, with its texts in place.
        if (owner != wanted->process || std::wstring{name} != L"#32770" || !IsWindowVisible(window))
          return TRUE;
        wanted->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring text_of(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

struct Outcome {
  std::wstring title;
  std::wstring message;
  DWORD status = 0;
};

// Starts `program`, reads its message box and presses OK.
Outcome start_and_answer(const std::filesystem::path& program) {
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
  HWND box = nullptr;
  for (int waited = 0; waited < 600 && !box; ++waited) {
    if (WaitForSingleObject(started.hProcess, 100) == WAIT_OBJECT_0) break;
    box = message_box_of(started.dwProcessId);
  }
  if (box) {
    // The message box shows its text in a static control with the id 0xFFFF.
    outcome.title = text_of(box);
    outcome.message = text_of(GetDlgItem(box, 0xFFFF));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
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

TEST(LauncherStart, NamesTheMissingWebViewRuntimeAndExitsWithAFailure) {
  const std::filesystem::path built = ZORV_LAUNCHER;
  ASSERT_TRUE(std::filesystem::exists(built.parent_path() / "WebView2Loader.dll"));

  // The same program in a folder of its own, without the loader.
  const std::filesystem::path alone = std::filesystem::temp_directory_path() / "zorv-launcher-alone";
  std::filesystem::remove_all(alone);
  std::filesystem::create_directories(alone);
  std::filesystem::copy_file(built, alone / built.filename());

  for (const std::filesystem::path& program : {built, alone / built.filename()}) {
    SCOPED_TRACE(program.string());
    const Outcome outcome = start_and_answer(program);
    EXPECT_EQ(outcome.title, L"ZORV HOLD");
    EXPECT_TRUE(outcome.message.starts_with(
        L"Failed to setup app: ZORV HOLD needs the Microsoft Edge WebView2 Runtime"));
    EXPECT_NE(outcome.message.find(L"https://developer.microsoft.com/microsoft-edge/webview2/"),
              std::wstring::npos);
    EXPECT_EQ(outcome.status, 1u);
  }
  std::filesystem::remove_all(alone);
}

}  // namespace
