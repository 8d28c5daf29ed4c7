#include "http/limits.hpp"

#include <algorithm>

namespace zorv::http {

using namespace std::chrono_literals;

SpeedRecord::SpeedRecord(const platform::HttpRequest& request, Clock::time_point start)
    : least_(request.low_speed_bytes_per_second *
             static_cast<std::uint64_t>(request.low_speed_window.count())),
      window_(request.low_speed_window),
      samples_{{start, 0}} {}

void SpeedRecord::received(std::size_t bytes, Clock::time_point now) {
  total_ += bytes;
  // Pieces within a tenth of a second share one sample, which keeps the record short on a fast
  // line; counting them a little early only ever grants time.
  if (samples_.size() > 1 && now - samples_.back().time < 100ms) {
    samples_.back().bytes = total_;
  } else {
    samples_.push_back({now, total_});
  }
  // A sample older than the last one taken a window ago is never looked at again.
  while (samples_.size() > 1 && samples_[1].time <= now - window_) samples_.pop_front();
}

std::optional<Clock::time_point> SpeedRecord::deadline() const {
  if (least_ == 0) return std::nullopt;
  // The window ending then starts at the earliest sample that fewer than `least_` bytes
  // followed; samples count up, and the last one is always such a sample.
  const auto first = std::ranges::partition_point(
      samples_, [this](const Sample& sample) { return total_ - sample.bytes >= least_; });
  return first->time + window_;
}

Limits::Limits(const platform::HttpRequest& request)
    : request_(request), deadline_(Clock::now() + request.total_timeout), speed_(request, Clock::now()) {}

void Limits::connecting() {
  const std::lock_guard lock(mutex_);
  connect_deadline_ = Clock::now() + request_.connect_timeout;
}

void Limits::connected() {
  const std::lock_guard lock(mutex_);
  connect_deadline_.reset();
}

void Limits::received(std::size_t bytes) {
  const std::lock_guard lock(mutex_);
  speed_.received(bytes, Clock::now());
}

Limits::Limit Limits::nearest() {
  const std::lock_guard lock(mutex_);
  Limit limit{deadline_, "timed out"};
  if (connect_deadline_ && *connect_deadline_ < limit.when)
    limit = {*connect_deadline_, "connection timed out"};
  if (const auto slow = speed_.deadline(); slow && *slow < limit.when) limit = {*slow, "too slow"};
  reached_ = limit.reason;
  return limit;
}

const char* Limits::reached() const {
  const std::lock_guard lock(mutex_);
  return reached_;
}

}  // namespace zorv::http
