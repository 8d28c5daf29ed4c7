// The time limits of one HTTP transfer: the whole transfer's time-out, each request's connect
// time-out, and the low-speed rule. Each wait for the server lasts until the nearest of them; the
// one reached names the failure.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/http_client.hpp"

namespace zorv::http {

using Clock = std::chrono::steady_clock;

// The bytes of one transfer over time, to tell when it has stayed below the low-speed rate for
// a whole window.
class SpeedRecord {
 public:
  SpeedRecord(const platform::HttpRequest& request, Clock::time_point start);

  void received(std::size_t bytes, Clock::time_point now);

  // When the transfer counts as too slow unless more bytes arrive; none without a lowest rate.
  std::optional<Clock::time_point> deadline() const;

 private:
  struct Sample {
    Clock::time_point time;
    std::uint64_t bytes;
  };

  const std::uint64_t least_;
  const std::chrono::seconds window_;
  std::uint64_t total_ = 0;
  std::deque<Sample> samples_;
};

// The limits of one transfer; used from the thread that runs it and from a backend's waiter.
class Limits {
 public:
  struct Limit {
    Clock::time_point when;
    const char* reason;
  };

  explicit Limits(const platform::HttpRequest& request);

  // A request starts on its way: it has `connect_timeout` to reach the server and be sent.
  void connecting();
  void connected();
  void received(std::size_t bytes);

  // The nearest limit, which the next wait may last until; on a tie the first of total,
  // connection and speed. It is kept as the one a wait that outlasts it has reached.
  Limit nearest();

  // Why a wait that outlasted the limit last handed out failed.
  const char* reached() const;

 private:
  const platform::HttpRequest& request_;
  const Clock::time_point deadline_;
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> connect_deadline_;
  SpeedRecord speed_;
  const char* reached_ = "timed out";
};

}  // namespace zorv::http
