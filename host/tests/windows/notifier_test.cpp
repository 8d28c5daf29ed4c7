// The notifier's icon against a stand-in notification area: a window of the taskbar's class in
// this process, to which Wine's shell sends each change of an icon as WM_COPYDATA with the NIM_
// code as its dwData. Windows sends another form, to its own taskbar; there the tests are skipped
// and docs/windows.md says what to look at. Without the stand-in, Wine's shell refuses every icon,
// as Windows does while Explorer has no taskbar yet.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <shellapi.h>

#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "config.hpp"
#include "platform/backend.hpp"
#include "platform/windows/main_window.hpp"
#include "window_messages.hpp"

namespace zorv::platform {
namespace {

using namespace std::chrono_literals;
using testing::pump_until;

bool under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The first members of the data Wine's shell sends with each change of an icon.
struct WineIconChange {
  LONG owner;
  UINT id;
  UINT flags;
  UINT callback_message;
};

// Whom the notification area tells of clicks on an icon: its window and message.
struct IconCallback {
  HWND window = nullptr;
  UINT message = 0;
};

class StandInNotificationArea {
 public:
  StandInNotificationArea() {
    std::promise<HWND> made;
    std::future<HWND> window = made.get_future();
    thread_ = std::thread([this, &made] { serve(made); });
    window_ = window.get();
  }
  ~StandInNotificationArea() {
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  StandInNotificationArea(const StandInNotificationArea&) = delete;
  StandInNotificationArea& operator=(const StandInNotificationArea&) = delete;

  bool open() const { return window_ != nullptr; }

  // The NIM_ codes of the icon changes received so far, in order.
  std::vector<ULONG_PTR> changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
  }

  // As a taskbar made anew: it holds no icons.
  void restart() {
    std::lock_guard lock(mutex_);
    held_.clear();
  }

  // Where the icon's events go, as its last NIM_ADD named them.
  IconCallback callback() const {
    std::lock_guard lock(mutex_);
    return callback_;
  }

  // Waits up to ten seconds for `count` changes.
  std::vector<ULONG_PTR> wait_for(std::size_t count) const {
    for (const auto give_up = std::chrono::steady_clock::now() + 10s;
         changes().size() < count && std::chrono::steady_clock::now() < give_up;) {
      std::this_thread::sleep_for(20ms);
    }
    return changes();
  }

 private:
  void serve(std::promise<HWND>& made) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &StandInNotificationArea::window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"Shell_TrayWnd";
    RegisterClassExW(&window_class);
    const HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, window_class.lpszClassName, L"", WS_POPUP, 0, 0, 0,
                                        0, nullptr, nullptr, window_class.hInstance, nullptr);
    if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    made.set_value(window);
    if (!window) return;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  }

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* area = reinterpret_cast<StandInNotificationArea*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
      case WM_COPYDATA: {
        const auto* copied = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        std::lock_guard lock(area->mutex_);
        area->changes_.push_back(copied->dwData);
        if (copied->cbData < sizeof(WineIconChange)) return FALSE;
        const auto* change = static_cast<const WineIconChange*>(copied->lpData);
        const std::pair icon{change->owner, change->id};
        switch (copied->dwData) {
          case NIM_ADD:
            // As Explorer: an icon it holds already is not added again.
            if (!area->held_.insert(icon).second) return FALSE;
            area->callback_ = {reinterpret_cast<HWND>(static_cast<LONG_PTR>(change->owner)),
                               (change->flags & NIF_MESSAGE) != 0 ? change->callback_message : 0};
            return TRUE;
          case NIM_DELETE:
            return area->held_.erase(icon) > 0 ? TRUE : FALSE;
          default:
            return area->held_.contains(icon) ? TRUE : FALSE;
        }
      }
      case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
  }

  HWND window_ = nullptr;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<ULONG_PTR> changes_;
  std::set<std::pair<LONG, UINT>> held_;  // the icons it shows: owner and id
  IconCallback callback_;
};

void broadcast_taskbar_created() {
  // What Explorer sends to every top-level window once its taskbar is up.
  PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
}

TEST(NotificationIcon, ComesBackWhenTheTaskbarIsMadeAgainAndGoesWithTheNotifier) {
  if (!under_wine()) GTEST_SKIP() << "the stand-in notification area understands Wine's messages only";
  StandInNotificationArea area;
  ASSERT_TRUE(area.open());
  {
    const std::shared_ptr<Notifier> notifier = backend::make_notifier("mn.zorvhold.launcher.tests");
    ASSERT_TRUE(notifier->available());
    EXPECT_EQ(area.changes(), (std::vector<ULONG_PTR>{NIM_ADD, NIM_SETVERSION}));

    area.restart();
    broadcast_taskbar_created();
    EXPECT_EQ(area.wait_for(4), (std::vector<ULONG_PTR>{NIM_ADD, NIM_SETVERSION, NIM_ADD, NIM_SETVERSION}));
  }
  const std::vector<ULONG_PTR> changes = area.changes();
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), NIM_DELETE);
}

TEST(NotificationIcon, RefusedAtFirstIsAddedOnceTheTaskbarIsUp) {
  if (!under_wine()) GTEST_SKIP() << "Wine's shell refuses the icon while no notification area is open";
  // As at logon: the launcher starts before Explorer has made its taskbar.
  const std::shared_ptr<Notifier> notifier = backend::make_notifier("mn.zorvhold.launcher.tests");
  const Result<> before = notifier->available();
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), "the notification area is not available");

  const StandInNotificationArea area;
  ASSERT_TRUE(area.open());
  broadcast_taskbar_created();
  EXPECT_EQ(area.wait_for(2), (std::vector<ULONG_PTR>{NIM_ADD, NIM_SETVERSION}));
  EXPECT_TRUE(notifier->available());
}

TEST(NotificationIcon, StaysWhenTheTaskbarThatHoldsItAnnouncesItselfAgain) {
  if (!under_wine()) GTEST_SKIP() << "the stand-in notification area understands Wine's messages only";
  const StandInNotificationArea area;
  ASSERT_TRUE(area.open());
  const std::shared_ptr<Notifier> notifier = backend::make_notifier("mn.zorvhold.launcher.tests");
  ASSERT_TRUE(notifier->available());

  broadcast_taskbar_created();
  EXPECT_EQ(area.wait_for(5),
            (std::vector<ULONG_PTR>{NIM_ADD, NIM_SETVERSION, NIM_ADD, NIM_MODIFY, NIM_SETVERSION}));
  EXPECT_TRUE(notifier->available());
}

TEST(NotificationIcon, AClickOnANotificationOrOnTheIconBringsTheLauncherWindowForwardRestored) {
  if (!under_wine()) GTEST_SKIP() << "the stand-in notification area understands Wine's messages only";
  const StandInNotificationArea area;
  ASSERT_TRUE(area.open());
  const std::shared_ptr<Notifier> notifier = backend::make_notifier("mn.zorvhold.launcher.tests");
  ASSERT_TRUE(notifier->available());
  const IconCallback callback = area.callback();
  ASSERT_NE(callback.window, nullptr);
  ASSERT_NE(callback.message, 0u) << "the icon reports none of its events";

  // The launcher's own window, minimised, while another window has the foreground.
  const Result<HWND> launcher = windows::create_main_window(config::MAIN_WINDOW, DefWindowProcW, nullptr);
  ASSERT_TRUE(launcher) << launcher.error();
  ShowWindow(*launcher, SW_SHOWMINIMIZED);
  const HWND other = CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                     200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(other, nullptr);
  SetForegroundWindow(other);
  ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == other && IsIconic(*launcher); }));

  // The notification area's report of a click on the icon's balloon, of one on the icon, and of
  // Enter on it, in the form of version 4.
  for (const UINT event : {NIN_BALLOONUSERCLICK, NIN_SELECT, NIN_KEYSELECT}) {
    ShowWindow(*launcher, SW_SHOWMINIMIZED);
    SetForegroundWindow(other);
    ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == other && IsIconic(*launcher); }));
    PostMessageW(callback.window, callback.message, 0, MAKELPARAM(event, 1));
    EXPECT_TRUE(pump_until([&] { return GetForegroundWindow() == *launcher && !IsIconic(*launcher); }))
        << "event " << event << ", minimised: " << IsIconic(*launcher)
        << ", in front: " << (GetForegroundWindow() == *launcher);
  }
  DestroyWindow(other);
  DestroyWindow(*launcher);
}

}  // namespace
}  // namespace zorv::platform
