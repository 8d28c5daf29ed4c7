// How often a failed web view is brought back: a few times a minute. A page whose web view keeps
// failing would only flicker; past the budget the program ends and says why.
#pragma once

#include <chrono>
#include <deque>

namespace zorv {

class RecoveryBudget {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr int RECOVERIES = 3;
  static constexpr Clock::duration PERIOD = std::chrono::minutes(1);

  // Spends one recovery at `now`: false when RECOVERIES were spent within the PERIOD before it.
  bool spend(Clock::time_point now);

 private:
  std::deque<Clock::time_point> spent_;
};

}  // namespace zorv
