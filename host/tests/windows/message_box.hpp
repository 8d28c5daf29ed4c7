// The message boxes that programs open, found and answered as a user would: what the launcher
// shows under Wine, which has no WebView2 runtime.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorv::testing {

struct OpenMessageBox {
  HWND window;
  DWORD process;
  std::wstring title;
  std::wstring message;
};

// The first message box on screen, with its texts in place, of a process that `wanted` accepts.
std::optional<OpenMessageBox> find_message_box(const std::function<bool(DWORD process)>& wanted);

// Answers the message box with its OK button.
void press_ok(const OpenMessageBox& box);

// The texts of every control in a dialog (a task dialog's text and buttons among them).
std::vector<std::wstring> control_texts(HWND dialog);

// Presses the dialog's button labelled `label`; false when it has none.
bool press_button(HWND dialog, const std::wstring& label);

}  // namespace zorv::testing
