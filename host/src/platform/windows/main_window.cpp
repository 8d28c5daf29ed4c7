#include "platform/windows/main_window.hpp"

#include <dwmapi.h>

#include <algorithm>

#include "platform/windows/application_icon.hpp"
#include "platform/windows/text.hpp"

namespace zorv::platform::windows {
namespace {

constexpr wchar_t WINDOW_CLASS[] = L"ZorvHoldLauncherWindow";
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPEDWINDOW;
// dwmapi.h's DWMWA_USE_IMMERSIVE_DARK_MODE, which MinGW's header does not name.
constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE = 20;

Result<> register_class(WNDPROC procedure) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hIcon = application_icon(GetSystemMetrics(SM_CXICON));
  window_class.hIconSm = application_icon(GetSystemMetrics(SM_CXSMICON));
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = CreateSolidBrush(RGB(PAGE_RED, PAGE_GREEN, PAGE_BLUE));
  window_class.lpszClassName = WINDOW_CLASS;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return failure("the window class could not be registered: " + last_error_text());
  return {};
}

int scaled(int pixels, UINT dpi) {
  return MulDiv(pixels, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

}  // namespace

HWND find_main_window() {
  return FindWindowW(WINDOW_CLASS, nullptr);
}

UINT present_request_message() {
  static const UINT message = RegisterWindowMessageW(L"mn.zorvhold.launcher.present");
  return message;
}

SIZE outer_size(int width, int height, UINT dpi) {
  RECT frame{0, 0, scaled(width, dpi), scaled(height, dpi)};
  AdjustWindowRectExForDpi(&frame, WINDOW_STYLE, FALSE, 0, dpi);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

Result<HWND> create_main_window(const config::WindowSettings& settings, WNDPROC procedure, void* owner) {
  if (Result<> registered = register_class(procedure); !registered) return failure(registered.error());

  // Sized for the primary monitor's DPI; a window that opens on another monitor is told its
  // DPI at once (WM_DPICHANGED). On a small screen it fills the work area, down to its minimum.
  const UINT dpi = GetDpiForSystem();
  RECT work_area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work_area, 0);
  const SIZE wanted = outer_size(settings.width, settings.height, dpi);
  const SIZE least = outer_size(settings.min_width, settings.min_height, dpi);
  const SIZE size{std::max(least.cx, std::min(wanted.cx, work_area.right - work_area.left)),
                  std::max(least.cy, std::min(wanted.cy, work_area.bottom - work_area.top))};
  const int left = work_area.left + (work_area.right - work_area.left - size.cx) / 2;
  const int top = work_area.top + (work_area.bottom - work_area.top - size.cy) / 2;

  const HWND window = CreateWindowExW(0, WINDOW_CLASS, to_utf16(settings.title).c_str(), WINDOW_STYLE,
                                      std::max(left, static_cast<int>(work_area.left)),
                                      std::max(top, static_cast<int>(work_area.top)), size.cx, size.cy,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), owner);
  if (!window) return failure("the window could not be created: " + last_error_text());
  // Windows 10 from 20H1 and Windows 11; older systems refuse it and keep their light bar.
  const BOOL dark = TRUE;
  DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof dark);
  return window;
}

// ---- Bringing the window forward ----

namespace {

// Found by its class, among the top-level windows of this process alone.
HWND own_main_window() {
  for (HWND window = FindWindowExW(nullptr, nullptr, WINDOW_CLASS, nullptr); window != nullptr;
       window = FindWindowExW(nullptr, window, WINDOW_CLASS, nullptr)) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) return window;
  }
  return nullptr;
}

}  // namespace

void bring_to_front(HWND window) {
  // Asynchronously: the window's thread may be busy, and the caller need not wait for it.
  if (IsIconic(window)) ShowWindowAsync(window, SW_RESTORE);
  SetForegroundWindow(window);
}

void close_main_window() {
  if (const HWND window = own_main_window()) PostMessageW(window, WM_CLOSE, 0, 0);
}

void bring_main_window_to_front() {
  const HWND window = own_main_window();
  // A hidden window is on its way out: the program is ending.
  if (window == nullptr || !IsWindowVisible(window)) return;
  bring_to_front(window);
}

}  // namespace zorv::platform::windows
