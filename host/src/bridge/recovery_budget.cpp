#include "bridge/recovery_budget.hpp"

namespace zorv {

bool RecoveryBudget::spend(Clock::time_point now) {
  while (!spent_.empty() && now - spent_.front() >= PERIOD) spent_.pop_front();
  if (spent_.size() >= RECOVERIES) return false;
  spent_.push_back(now);
  return true;
}

}  // namespace zorv
