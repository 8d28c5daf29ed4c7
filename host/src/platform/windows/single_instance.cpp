// One launcher per desktop session on Windows: a named mutex in the session's namespace. The
// first start creates it; a later start finds it, finds the running launcher's window by its
// class, lets that process take the foreground and asks its window, by a private message, to
// come to the front; then it ends.
#include "platform/single_instance.hpp"

#include <windows.h>

#include <mutex>
#include <string>
#include <utility>

#include "platform/windows/main_window.hpp"
#include "platform/windows/text.hpp"

namespace zorv::platform::windows {
namespace {

// The claim is the mutex's existence: it lasts while a handle to it is open.
class MutexClaim final : public InstanceClaim {
 public:
  MutexClaim(HANDLE mutex, std::wstring name) : mutex_(mutex), name_(std::move(name)) {}

  ~MutexClaim() override {
    if (mutex_) CloseHandle(mutex_);
  }

  // The request reaches the window as a message, which the shell answers.
  void answer_present(PresentRequest) override {}

  void release() override {
    const std::lock_guard lock(lock_);
    if (mutex_) CloseHandle(std::exchange(mutex_, nullptr));
  }

  Result<> reclaim() override {
    const std::lock_guard lock(lock_);
    if (mutex_) return {};
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name_.c_str());
    if (!mutex) return failure("the launcher's claim could not be taken back: " + last_error_text());
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(mutex);
      return failure("another launcher has started meanwhile");
    }
    mutex_ = mutex;
    return {};
  }

 private:
  std::mutex lock_;
  HANDLE mutex_;  // under `lock_`; none once released
  const std::wstring name_;
};

// A launcher that is still starting has no window yet; its window comes to the front itself.
void ask_to_present() {
  const HWND window = find_main_window();
  if (!window) return;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  // Only the process that has the foreground may hand it on: this one, just started.
  AllowSetForegroundWindow(process);
  PostMessageW(window, present_request_message(), 0, 0);
}

}  // namespace
}  // namespace zorv::platform::windows

namespace zorv::platform {

InstanceStart claim_single_instance(std::string_view app_id) {
  std::wstring name = L"Local\\" + windows::to_utf16(app_id);
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (!mutex) return {};  // the claim cannot be made: run as if alone
  if (GetLastError() != ERROR_ALREADY_EXISTS)
    return {std::make_shared<windows::MutexClaim>(mutex, std::move(name))};
  CloseHandle(mutex);
  windows::ask_to_present();
  return {nullptr, true};
}

}  // namespace zorv::platform
