#include "ptt.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/thread_name.hpp"

namespace zorv {

std::atomic<std::uint16_t> watched_vk{0};

CommandResult set_ptt_key(const AppHandle&, const ArgReader& args) {
  const std::uint16_t vk = args.u16("vk");
  if (vk != 0 && std::find(ALLOWED_PTT_KEYS.begin(), ALLOWED_PTT_KEYS.end(), vk) == ALLOWED_PTT_KEYS.end()) {
    return CommandResult::fail("key not allowed");
  }
  watched_vk.exchange(vk);
  watched_vk.notify_all();  // wakes a watcher parked while no key was watched
  return CommandResult::success();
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

void PttWatcher::run(std::chrono::milliseconds period, std::stop_token stop) {
  for (;;) {
    // With no key watched and nothing to report, a poll could only find the key up again.
    if (!reported_down_) watched_.wait(0);
    std::this_thread::sleep_for(period);
    if (stop.stop_requested()) return;
    poll();
  }
}

std::optional<std::string> start_ptt_watcher(AppHandle app) {
  try {
    std::thread([app = std::move(app)] {
      platform::name_current_thread("zorv-ptt");
      const std::unique_ptr<platform::KeyState> keys = platform::open_key_state();
      PttWatcher(*app, *keys, watched_vk).run(PTT_POLL_PERIOD);
    }).detach();
  } catch (const std::system_error& e) {
    return std::string{"the push-to-talk watcher could not be started: "} + e.what();
  }
  return std::nullopt;
}

}  // namespace zorv
