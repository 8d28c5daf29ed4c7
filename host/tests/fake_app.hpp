// An application handle for tests: records what the core asks of the desktop and runs tasks as
// the application does, on a pool of worker threads, and what opens URLs on one opener thread in
// the order given. Long-lived threads, not one per task: MinGW's winpthreads can lose track of a
// detached thread that ends while it is being detached, and a burst of calls then hangs.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_services.hpp"
#include "worker_pool.hpp"

namespace zorv::testing {

struct Notification {
  std::string title;
  std::string body;
};

struct Event {
  std::string name;
  OutJson payload;
};

class FakeApp : public AppServices {
 public:
  // What the next open_url / notify answers: nothing for success, or an error text.
  std::optional<std::string> open_error;
  std::optional<std::string> notify_error;

  void emit(const std::string& event, const OutJson& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({event, payload});
    changed_.notify_all();
  }

  Result<> open_url(const std::string& url) override {
    std::lock_guard lock(mutex_);
    if (open_error) return failure(*open_error);
    opened_.push_back(url);
    return {};
  }

  Result<> notify(const std::string& title, const std::string& body) override {
    std::lock_guard lock(mutex_);
    if (notify_error) return failure(*notify_error);
    notifications_.push_back({title, body});
    return {};
  }

  void run_task(std::function<void()> task) override { pool_.post(std::move(task)); }
  void run_on_opener_thread(std::function<void()> task) override { opener_thread_.post(std::move(task)); }

  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::vector<Notification> notifications() {
    std::lock_guard lock(mutex_);
    return notifications_;
  }
  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Waits until at least `count` events were emitted or `timeout` passed; returns the events.
  template <typename Duration>
  std::vector<Event> wait_for_events(std::size_t count, Duration timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> opened_;
  std::vector<Notification> notifications_;
  std::vector<Event> events_;
  WorkerPool pool_{4};
  WorkerPool opener_thread_{1};
};

}  // namespace zorv::testing
