// Notifications as balloons of an icon in the notification area. The icon belongs to a hidden
// window, which a thread of the notifier owns and serves for as long as the notifier lives;
// Windows 10 and 11 show the balloons as toasts under the process's application id, and a click
// on one brings the launcher's window to the front. The window is an ordinary top-level one,
// never shown: a message-only window would miss the "TaskbarCreated" broadcast with which
// Explorer announces its taskbar, at logon after the launcher has started as after a restart;
// the icon is added then, whether it was refused before or lost with the old taskbar.
#include <windows.h>
// after windows.h
#include <shellapi.h>
#include <shobjidl.h>
#include <windowsx.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "config.hpp"
#include "platform/backend.hpp"
#include "platform/system_language.hpp"
#include "platform/windows/application_icon.hpp"
#include "platform/windows/main_window.hpp"
#include "platform/windows/player_texts.hpp"
#include "platform/windows/shortcut_identity.hpp"
#include "platform/windows/text.hpp"

namespace zorv::platform::backend {
namespace {

constexpr UINT ICON_ID = 1;
constexpr UINT SHOW_BALLOON = WM_APP + 1;
// What the notification area reports of the icon and its balloons: the event in the low word.
constexpr UINT ICON_EVENT = WM_APP + 2;

struct Balloon {
  std::wstring title;
  std::wstring body;
};

// Copies `text` into a fixed field, cut to fit without splitting a surrogate pair.
template <std::size_t N>
void copy_cut(wchar_t (&field)[N], const std::wstring& text) {
  std::size_t length = std::min(text.size(), N - 1);
  if (length < text.size() && length > 0 && IS_HIGH_SURROGATE(text[length - 1])) --length;
  text.copy(field, length);
  field[length] = L'\0';
}

// The program's icon, else the system's standard one.
HICON icon_of_size(int size) {
  const HICON icon = windows::application_icon(size);
  return icon ? icon : LoadIconW(nullptr, IDI_APPLICATION);
}

class BalloonNotifier final : public Notifier {
 public:
  BalloonNotifier() {
    std::promise<std::optional<std::string>> made;
    std::future<std::optional<std::string>> outcome = made.get_future();
    thread_ = std::thread([this, &made] { serve(made); });
    refusal_ = outcome.get();
  }

  ~BalloonNotifier() override {
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }

  BalloonNotifier(const BalloonNotifier&) = delete;
  BalloonNotifier& operator=(const BalloonNotifier&) = delete;

  Result<> available() const override {
    if (refusal_) return failure(*refusal_);
    // Until Explorer's taskbar is up (at logon) there is nowhere to show a balloon.
    if (!icon_added_) return failure("the notification area is not available");
    return {};
  }

  void show(const std::string& title, const std::string& body) override {
    if (refusal_ || !icon_added_) return;
    Balloon balloon{windows::to_utf16(title), windows::to_utf16(body)};
    // Waits until the notifier's thread has handed the balloon to the shell.
    SendMessageW(window_, SHOW_BALLOON, 0, reinterpret_cast<LPARAM>(&balloon));
  }

 private:
  // The notifier's thread: makes the window and, if the notification area takes it, the icon;
  // reports whether the window is there, and serves it until it is closed.
  void serve(std::promise<std::optional<std::string>>& made) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &BalloonNotifier::window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = L"ZorvNotifier";
    RegisterClassExW(&window_class);  // fails harmlessly when a second notifier registers it again
    const HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, window_class.lpszClassName, L"", WS_POPUP, 0, 0, 0,
                                        0, nullptr, nullptr, instance, nullptr);
    if (!window) {
      made.set_value("the notification window could not be made: " + windows::last_error_text());
      return;
    }
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    add_icon(window);
    window_ = window;
    made.set_value(std::nullopt);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  }

  // Puts the application's icon into the notification area, owned by `window`, which hears of
  // its events; refused while Explorer has no taskbar. An icon the taskbar still holds is
  // brought up to date instead.
  void add_icon(HWND window) {
    NOTIFYICONDATAW icon = icon_data(window);
    icon.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    icon.uCallbackMessage = ICON_EVENT;
    icon.hIcon = icon_of_size(GetSystemMetrics(SM_CXSMICON));
    copy_cut(icon.szTip, windows::to_utf16(config::PRODUCT_NAME));
    icon_added_ = Shell_NotifyIconW(NIM_ADD, &icon) != FALSE || Shell_NotifyIconW(NIM_MODIFY, &icon) != FALSE;
    if (!icon_added_) return;
    icon.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &icon);
  }

  static NOTIFYICONDATAW icon_data(HWND window) {
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = ICON_ID;
    return icon;
  }

  static void show_balloon(HWND window, const Balloon& balloon) {
    NOTIFYICONDATAW icon = icon_data(window);
    icon.uFlags = NIF_INFO;
    copy_cut(icon.szInfoTitle, balloon.title);
    copy_cut(icon.szInfo, balloon.body);
    icon.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
    icon.hBalloonIcon = icon_of_size(GetSystemMetrics(SM_CXICON));
    Shell_NotifyIconW(NIM_MODIFY, &icon);
  }

  // The icon's menu: Open brings the launcher's window forward, Quit closes it as the player
  // closes it. The notifier's window is brought forward first, so that the menu goes when the
  // player clicks elsewhere.
  static void show_icon_menu(HWND window, int x, int y) {
    enum Command : UINT { OPEN = 1, QUIT = 2 };
    const HMENU menu = CreatePopupMenu();
    if (!menu) return;
    const windows::PlayerTexts& texts = windows::player_texts(system_language());
    AppendMenuW(menu, MF_STRING, OPEN, windows::to_utf16(texts.icon_menu_open).c_str());
    AppendMenuW(menu, MF_STRING, QUIT, windows::to_utf16(texts.icon_menu_quit).c_str());
    SetMenuDefaultItem(menu, OPEN, FALSE);
    SetForegroundWindow(window);
    const auto chosen = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, x, y, 0, window, nullptr));
    PostMessageW(window, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (chosen == OPEN) windows::bring_main_window_to_front();
    if (chosen == QUIT) windows::close_main_window();
  }

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* notifier = reinterpret_cast<BalloonNotifier*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Sent to every top-level window when Explorer creates its taskbar, at logon or after a
    // restart; an earlier icon is gone with the old taskbar.
    static const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    if (message == taskbar_created && taskbar_created != 0 && notifier) {
      notifier->add_icon(window);
      return 0;
    }
    switch (message) {
      case SHOW_BALLOON:
        show_balloon(window, *reinterpret_cast<const Balloon*>(lparam));
        return 0;
      case ICON_EVENT:
        switch (LOWORD(lparam)) {
          // A click on the toast of a balloon (Windows 10 and 11), on the icon, or Enter on it.
          case NIN_BALLOONUSERCLICK:
          case NIN_SELECT:
          case NIN_KEYSELECT:
            windows::bring_main_window_to_front();
            return 0;
          case WM_CONTEXTMENU:
            show_icon_menu(window, GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam));
            return 0;
          default:
            return 0;
        }
      case WM_CLOSE: {
        NOTIFYICONDATAW icon = icon_data(window);
        Shell_NotifyIconW(NIM_DELETE, &icon);
        DestroyWindow(window);
        return 0;
      }
      case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
  }

  std::optional<std::string> refusal_;
  std::atomic<bool> icon_added_ = false;
  HWND window_ = nullptr;
  std::thread thread_;
};

}  // namespace

std::shared_ptr<Notifier> make_notifier(std::string_view app_id) {
  // Windows files notifications, and groups the taskbar buttons, under the process's
  // application id; the Start-menu shortcut carries the same one, which the launcher gives it.
  SetCurrentProcessExplicitAppUserModelID(windows::to_utf16(app_id).c_str());
  // A shortcut that cannot take it (under Wine) only groups the launcher less well.
  static_cast<void>(windows::give_own_shortcut_app_id(windows::to_utf16(app_id)));
  return std::make_shared<BalloonNotifier>();
}

}  // namespace zorv::platform::backend
