// The application's threads: a notification is shown while every worker of the pool is busy
// (update checks hanging on the website).
#include "application.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace zorv {
namespace {

using namespace std::chrono_literals;

class RecordingNotifier final : public platform::Notifier {
 public:
  Result<> available() const override { return {}; }
  void show(const std::string& title, const std::string&) override {
    std::lock_guard lock(mutex_);
    shown_.push_back(title);
    changed_.notify_all();
  }
  std::vector<std::string> wait_for_one(std::chrono::seconds at_most) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, at_most, [this] { return !shown_.empty(); });
    return shown_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> shown_;
};

TEST(Application, ANotificationDoesNotWaitBehindBusyWorkers) {
  auto notifier = std::make_shared<RecordingNotifier>();
  Application app{nullptr, nullptr, notifier};
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  // More hanging tasks than the pool has workers.
  for (int i = 0; i < 8; ++i) app.run_task([released] { released.wait(); });

  ASSERT_TRUE(app.notify("Restart soon", "in 5 minutes"));
  const std::vector<std::string> shown = notifier->wait_for_one(10s);
  release.set_value();
  EXPECT_EQ(shown, std::vector<std::string>{"Restart soon"});
}

}  // namespace
}  // namespace zorv
