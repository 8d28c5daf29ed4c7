// Bounds on what a page can make the desktop do in a burst: a page that calls open_link,
// begin_login or notify thousands of times opens a few links, one sign-in page and a few
// notifications, not thousands.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zorv {

// The same link again within this time is the one already opened.
inline constexpr std::chrono::seconds LINK_REPEAT_WINDOW{1};
inline constexpr std::size_t MAX_LINKS_PER_SECOND = 3;
// A sign-in asked for within this time of the last one is that one, still under way.
inline constexpr std::chrono::seconds SIGN_IN_REUSE_WINDOW{1};
inline constexpr std::size_t MAX_NOTIFICATIONS_PER_MINUTE = 5;

class PageBursts {
 public:
  using Clock = std::chrono::steady_clock;
  explicit PageBursts(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}

  enum class Link { open, repeated, too_many };
  // Whether `url` is to be opened now; counts it when it is.
  Link link(std::string_view url);

  // Whether a sign-in started so recently that a new request is the same sign-in.
  bool sign_in_under_way();
  // A sign-in has started.
  void sign_in_started();

  // Whether a notification may be shown now; counts it when it may.
  bool notification();

 private:
  // Whether another event fits in `window` beside those of `times`; counts it when it does.
  static bool fits(std::deque<Clock::time_point>& times, std::size_t most, Clock::duration window,
                   Clock::time_point now);

  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  std::deque<Clock::time_point> links_;
  std::string last_link_;
  Clock::time_point last_link_at_{};
  std::optional<Clock::time_point> last_sign_in_;
  std::deque<Clock::time_point> notifications_;
};

}  // namespace zorv
