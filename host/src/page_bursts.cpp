#include "page_bursts.hpp"

namespace zorv {

bool PageBursts::fits(std::deque<Clock::time_point>& times, std::size_t most, Clock::duration window,
                      Clock::time_point now) {
  while (!times.empty() && now - times.front() >= window) times.pop_front();
  if (times.size() >= most) return false;
  times.push_back(now);
  return true;
}

PageBursts::Link PageBursts::link(std::string_view url) {
  std::lock_guard lock(mutex_);
  const Clock::time_point now = now_();
  if (url == last_link_ && now - last_link_at_ < LINK_REPEAT_WINDOW) return Link::repeated;
  if (!fits(links_, MAX_LINKS_PER_SECOND, std::chrono::seconds{1}, now)) return Link::too_many;
  last_link_ = url;
  last_link_at_ = now;
  return Link::open;
}

bool PageBursts::sign_in_under_way() {
  std::lock_guard lock(mutex_);
  return last_sign_in_ && now_() - *last_sign_in_ < SIGN_IN_REUSE_WINDOW;
}

void PageBursts::sign_in_started() {
  std::lock_guard lock(mutex_);
  last_sign_in_ = now_();
}

bool PageBursts::notification() {
  std::lock_guard lock(mutex_);
  return fits(notifications_, MAX_NOTIFICATIONS_PER_MINUTE, std::chrono::minutes{1}, now_());
}

}  // namespace zorv
