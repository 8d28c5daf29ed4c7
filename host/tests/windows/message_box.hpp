// The message boxes that programs open, found and answered as a user would: what the launcher
// shows under Wine, which has no WebView2 runtime.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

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

}  // namespace zorv::testing
