// Push-to-talk: the page chooses one key with `set_ptt_key`, and a watcher thread broadcasts
// "ptt" (true when the key goes down, false when it comes up) whatever program has the focus.
// While a key is watched it also broadcasts "ptt-blocked": true when the program in the
// foreground keeps its keys from the launcher, false when that ends or no key is watched.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "app_services.hpp"
#include "args.hpp"
#include "bridge/reply.hpp"
#include "platform/keys.hpp"
#include "platform/processes.hpp"

namespace zorv {

// Windows virtual-key codes the page may watch: the two extra mouse buttons, V, B, Caps Lock
// and left Alt.
inline constexpr std::array<std::uint16_t, 6> ALLOWED_PTT_KEYS{5, 6, 86, 66, 20, 164};
inline constexpr std::chrono::milliseconds PTT_POLL_PERIOD{25};

// Reports the state of the watched key to the page, one change at a time.
class PttWatcher {
 public:
  PttWatcher(AppServices& app, platform::KeyState& keys, const std::atomic<std::uint16_t>& watched)
      : app_(app), keys_(keys), watched_(watched) {}

  // Reads the watched key once (no key counts as up) and broadcasts "ptt" when the state
  // differs from the last one reported; likewise "ptt-blocked" for whether the foreground
  // program hides its keys, which is asked only while a key is watched.
  void poll();

  // Polls every `period` while a key is watched or a change is still to be reported. Otherwise
  // it parks on `watched` and does not wake at all until the value changes. `stop` is checked
  // after each wake-up; the launcher's watcher is never stopped.
  void run(std::chrono::milliseconds period, const std::stop_token& stop = {});

 private:
  AppServices& app_;
  platform::KeyState& keys_;
  const std::atomic<std::uint16_t>& watched_;
  bool reported_down_ = false;
  bool reported_blocked_ = false;
};

// The key the page chose and the thread that watches it.
class PushToTalk : public std::enable_shared_from_this<PushToTalk> {
 public:
  // The watched key; 0 while none is. Written only by set_key, read only by the watcher.
  std::atomic<std::uint16_t> watched_vk{0};

  // The `set_ptt_key` command: watch `vk` from now on, or nothing for 0. Any other key fails
  // with "key not allowed" and the previous key stays watched.
  CommandResult set_key(const ArgReader& args);

  // Starts the watcher thread "zorv-ptt" on `watched_vk` for the life of the process; the
  // thread opens its own key state. Fails when the thread cannot be started.
  Result<> start_watcher(AppHandle app, std::shared_ptr<platform::Keyboard> keyboard,
                         std::shared_ptr<platform::Processes> processes);
};

}  // namespace zorv
