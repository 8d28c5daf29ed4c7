#include "ptt.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace zorv {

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
  const bool down = vk != 0 && keys_.key_down(vk);
  if (down == reported_down_) return;
  // Counts as reported even if the broadcast fails, so the same change is never sent twice.
  reported_down_ = down;
  try {
    app_.emit("ptt", down);
  } catch (const std::exception&) {
    // The page misses this change; the next one is reported as usual.
  }
}

void PttWatcher::run(std::chrono::milliseconds period, const std::stop_token& stop) {
  for (;;) {
    // With no key watched and nothing to report, a poll could only find the key up again.
    if (!reported_down_) watched_.wait(0);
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
