// The launcher's top-level window: the system frame, resizable and maximisable, its inner size
// given in device-independent pixels and scaled to the window's DPI, centred on the work area
// (and no larger than it, unless that is below the minimum), with the program's icon.
#pragma once

#include <windows.h>

#include "config.hpp"
#include "result.hpp"

namespace zorv::platform::windows {

// The page's own background (--night in ui/style.css): the window and the web view show it until
// the page paints, so a start shows no white flash.
inline constexpr BYTE PAGE_RED = 0x07, PAGE_GREEN = 0x0C, PAGE_BLUE = 0x09;

// Creates the window, not yet shown, with a dark title bar where Windows has one; `procedure` gets `owner` as
// the creation parameter.
Result<HWND> create_main_window(const config::WindowSettings& settings, WNDPROC procedure, void* owner);

// The launcher's window of this desktop, found by its class: the one a second start asks to come
// to the front and the installer closes. Nothing when there is none.
HWND find_main_window();

// The private message, the same in every process, that asks the window to come to the front.
UINT present_request_message();

// The outer size of the window whose inner size is `width` × `height` device-independent pixels
// at `dpi` (96 is 100 %).
SIZE outer_size(int width, int height, UINT dpi);

// Restores `window` when it is minimised and brings it to the front. From any thread.
void bring_to_front(HWND window);

// This process's launcher window, if it is open, restored when minimised and brought to the
// front: what a click on one of its notifications asks for. From any thread.
void bring_main_window_to_front();

// Asks this process's launcher window to close, as its close box does. From any thread.
void close_main_window();

}  // namespace zorv::platform::windows
