// The notifier's icon against a stand-in notification area: a window of the taskbar's class in
// this process, to which Wine's shell sends each change of an icon as WM_COPYDATA with the NIM_
// code as its dwData. Windows sends another form, to its own taskbar; there the test is skipped
// and docs/windows.md says what to look at.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <shellapi.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/backend.hpp"

namespace zorv::platform {
namespace {

using namespace std::chrono_literals;

bool under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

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
        std::lock_guard lock(area->mutex_);
        area->changes_.push_back(reinterpret_cast<const COPYDATASTRUCT*>(lparam)->dwData);
        return TRUE;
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
};

TEST(NotificationIcon, ComesBackWhenTheTaskbarIsMadeAgainAndGoesWithTheNotifier) {
  if (!under_wine()) GTEST_SKIP() << "the stand-in notification area understands Wine's messages only";
  const StandInNotificationArea area;
  ASSERT_TRUE(area.open());
  {
    const std::shared_ptr<Notifier> notifier = backend::make_notifier("mn.zorvhold.launcher.tests");
    ASSERT_TRUE(notifier->available());
    EXPECT_EQ(area.changes(), (std::vector<ULONG_PTR>{NIM_ADD, NIM_SETVERSION}));

    // What Explorer sends to every top-level window once its new taskbar is up.
    PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_EQ(area.wait_for(4), (std::vector<ULONG_PTR>{NIM_ADD, NIM_SETVERSION, NIM_ADD, NIM_SETVERSION}));
  }
  const std::vector<ULONG_PTR> changes = area.changes();
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), NIM_DELETE);
}

}  // namespace
}  // namespace zorv::platform
