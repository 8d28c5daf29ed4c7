// A launcher's claim on the desktop session for tests: records, in order, what the core asks of
// it, beside steps the test records itself.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/single_instance.hpp"

namespace zorv::testing {

class ClaimDouble final : public platform::InstanceClaim {
 public:
  // What reclaim() answers: nothing for success, or an error text.
  std::optional<std::string> reclaim_error;

  void answer_present(platform::PresentRequest) override {}

  void release() override { record("release"); }

  Result<> reclaim() override {
    record("reclaim");
    if (reclaim_error) return failure(*reclaim_error);
    return {};
  }

  void record(std::string step) {
    const std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
  }

  std::vector<std::string> steps() const {
    const std::lock_guard lock(mutex_);
    return steps_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> steps_;
};

}  // namespace zorv::testing
