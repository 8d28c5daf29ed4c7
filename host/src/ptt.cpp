#include "ptt.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace zorv {
namespace {

// A broadcast that fails is dropped: the page misses this change, and the next one is reported
// as usual.
template <typename Broadcast>
void ignoring_failure(Broadcast broadcast) {
  try {
    broadcast();
  } catch (const std::exception&) {
  }
}

}  // namespace

CommandResult PushToTalk::set_key(const ArgReader& args) {
  const Result<std::uint16_t> key = args.u16("vk");
  if (!key) return failure(key.error());
  const std::uint16_t vk = *key;
  if (vk != 0 && std::find(ALLOWED_PTT_KEYS.begin(), ALLOWED_PTT_KEYS.end(), vk) == ALLOWED_PTT_KEYS.end()) {
    return failure("key not allowed");
  }
  watched_vk.exchange(vk);
  watched_vk.notify_all();  // wakes a watcher parked while no key was watched
  return OutJson{};
}

void PttWatcher::poll() {
  const std::uint16_t vk = watched_.load();
  // Each state counts as reported even if its broadcast fails, so the same change is never
  // sent twice.
  const bool blocked = vk != 0 && keys_.foreground_hides_keys();
  if (blocked != reported_blocked_) {
    reported_blocked_ = blocked;
    ignoring_failure([&] { app_.emit("ptt-blocked", blocked); });
  }
  const bool down = vk != 0 && keys_.key_down(vk);
  if (down != reported_down_) {
    reported_down_ = down;
    ignoring_failure([&] { app_.emit("ptt", down); });
  }
}

void PttWatcher::run(std::chrono::milliseconds period, const std::stop_token& stop) {
  for (;;) {
    // With no key watched and nothing to report, a poll could only find everything as it was.
    if (!reported_down_ && !reported_blocked_) watched_.wait(0);
    std::this_thread::sleep_for(period);
    if (stop.stop_requested()) return;
    poll();
  }
}

Result<> PushToTalk::start_watcher(AppHandle app, std::shared_ptr<platform::Keyboard> keyboard,
                                   std::shared_ptr<platform::Processes> processes) {
  try {
    std::thread([self = shared_from_this(), app = std::move(app), keyboard = std::move(keyboard),
                 processes = std::move(processes)] {
      processes->name_current_thread("zorv-ptt");
      const std::unique_ptr<platform::KeyState> keys = keyboard->open_key_state();
      PttWatcher(*app, *keys, self->watched_vk).run(PTT_POLL_PERIOD);
    }).detach();
  } catch (const std::system_error& e) {
    return failure(std::string{"the push-to-talk watcher could not be started: "} + e.what());
  }
  return {};
}

}  // namespace zorv
