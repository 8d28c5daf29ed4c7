#include "bridge/page_hang.hpp"

#include <utility>

namespace zorv {

const HangQuestion& hang_question(Language language) {
  static constexpr HangQuestion ENGLISH{"The launcher is not responding.", "Wait", "Reload"};
  static constexpr HangQuestion MONGOLIAN{"Лаунчер хариу өгөхгүй байна.", "Хүлээх", "Дахин ачаалах"};
  return language == Language::mongolian ? MONGOLIAN : ENGLISH;
}

bool PageHang::not_answering(Clock::time_point now) {
  if (hanging_) return false;
  hanging_ = true;
  counted_ = {};
  shown_since_ = now;
  return true;
}

bool PageHang::answering() {
  hanging_ = false;
  return std::exchange(asking_, false);
}

void PageHang::window_visible(bool visible, Clock::time_point now) {
  if (visible == visible_) return;
  if (hanging_) {
    if (visible) {
      shown_since_ = now;
    } else {
      counted_ += now - shown_since_;
    }
  }
  visible_ = visible;
}

std::optional<PageHang::Clock::duration> PageHang::until_question(Clock::time_point now) const {
  if (!hanging_ || asking_ || !visible_) return std::nullopt;
  const Clock::duration left = ask_after_ - lasted(now);
  return left > Clock::duration::zero() ? left : Clock::duration::zero();
}

bool PageHang::question_due(Clock::time_point now) {
  const std::optional<Clock::duration> left = until_question(now);
  if (!left || *left > Clock::duration::zero()) return false;
  asking_ = true;
  return true;
}

void PageHang::answered(HangAnswer answer, Clock::time_point now) {
  if (!asking_) return;
  asking_ = false;
  if (answer == HangAnswer::reload) {
    hanging_ = false;
    return;
  }
  counted_ = {};
  shown_since_ = now;
}

PageHang::Clock::duration PageHang::lasted(Clock::time_point now) const {
  return visible_ ? counted_ + (now - shown_since_) : counted_;
}

}  // namespace zorv
