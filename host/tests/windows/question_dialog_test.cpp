// The system's task dialog as the launcher asks with it: the question's text and buttons on
// screen, the button the player presses, and a question withdrawn while it is open.
#include "platform/windows/question_dialog.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zorv {
namespace {

using platform::windows::make_task_dialog;
using platform::windows::Question;

// The dialog of this thread once it stands, and the texts of its controls.
struct OnScreen {
  HWND dialog = nullptr;
  std::wstring title;
  std::vector<std::wstring> texts;
  std::vector<HWND> controls;
};

OnScreen find_dialog() {
  OnScreen found;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) {
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        if (std::wstring{name} != L"#32770" || !IsWindowVisible(window)) return TRUE;
        reinterpret_cast<OnScreen*>(data)->dialog = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  if (!found.dialog) return found;
  wchar_t title[64] = {};
  GetWindowTextW(found.dialog, title, 64);
  found.title = title;
  EnumChildWindows(
      found.dialog,
      [](HWND control, LPARAM data) {
        wchar_t text[256] = {};
        GetWindowTextW(control, text, 256);
        auto* screen = reinterpret_cast<OnScreen*>(data);
        screen->texts.emplace_back(text);
        screen->controls.push_back(control);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

bool shows(const OnScreen& screen, const std::wstring& text) {
  for (const std::wstring& shown : screen.texts)
    if (shown.find(text) != std::wstring::npos) return true;
  return false;
}

// What the player does, once the dialog stands; run from a timer of the asking thread until it
// returns true (the dialog's controls may not all stand at first).
std::function<bool(const OnScreen&)> player;
OnScreen seen;

void CALLBACK look(HWND, UINT, UINT_PTR timer, DWORD) {
  const OnScreen screen = find_dialog();
  if (!screen.dialog) return;
  seen = screen;
  if (player(screen)) KillTimer(nullptr, timer);
}

const Question HANG{"The launcher is not responding.", {"Wait", "Reload"}};

TEST(TaskDialog, ShowsTheQuestionAndTellsWhichButtonThePlayerPressed) {
  const auto dialog = make_task_dialog();
  for (const std::size_t pressed : {std::size_t{0}, std::size_t{1}}) {
    const std::wstring label = pressed == 0 ? L"Wait" : L"Reload";
    player = [&](const OnScreen& screen) {
      for (std::size_t index = 0; index < screen.texts.size(); ++index) {
        if (screen.texts[index] != label) continue;
        PostMessageW(screen.controls[index], BM_CLICK, 0, 0);
        return true;
      }
      return false;
    };
    SetTimer(nullptr, 0, 20, &look);
    EXPECT_EQ(dialog->ask(nullptr, HANG), std::optional<std::size_t>{pressed});
    EXPECT_TRUE(shows(seen, L"The launcher is not responding.")) << "the question";
    EXPECT_TRUE(shows(seen, L"Wait") && shows(seen, L"Reload")) << "its buttons";
    EXPECT_EQ(seen.title, L"ZORV HOLD");
  }
}

TEST(TaskDialog, AWithdrawnQuestionClosesWithNoAnswer) {
  const auto dialog = make_task_dialog();
  player = [&](const OnScreen&) {
    dialog->withdraw();
    return true;
  };
  SetTimer(nullptr, 0, 20, &look);
  EXPECT_EQ(dialog->ask(nullptr, HANG), std::nullopt);
  EXPECT_FALSE(IsWindow(seen.dialog)) << "closed";
}

// Something under way: the player cannot close it, the program can.
TEST(TaskDialog, ShowsProgressThatOnlyTheProgramCloses) {
  const auto dialog = make_task_dialog();
  bool enabled_button = true;
  player = [&](const OnScreen& screen) {
    for (std::size_t index = 0; index < screen.texts.size(); ++index)
      if (screen.texts[index] == L"OK") enabled_button = IsWindowEnabled(screen.controls[index]) != FALSE;
    SendMessageW(screen.dialog, WM_COMMAND, IDCANCEL, 0);  // what Esc sends
    SendMessageW(screen.dialog, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(screen.dialog)) << "Esc and the close box leave it";
    dialog->withdraw();
    return true;
  };
  SetTimer(nullptr, 0, 20, &look);
  EXPECT_EQ(dialog->ask(nullptr, {"Installing…", {}, true}), std::nullopt);
  EXPECT_TRUE(shows(seen, L"Installing…"));
  EXPECT_FALSE(enabled_button) << "its only button is off";
}

}  // namespace
}  // namespace zorv
