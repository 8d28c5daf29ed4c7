#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_app.hpp"
#include "ptt.hpp"

namespace zorv {
namespace {

using namespace std::chrono_literals;
using testing::FakeApp;

class FakeKeyState : public platform::KeyState {
 public:
  bool key_down(std::uint16_t vk) override {
    std::lock_guard lock(mutex_);
    ++queries_;
    return held_.contains(vk);
  }
  void hold(std::set<std::uint16_t> keys) {
    std::lock_guard lock(mutex_);
    held_ = std::move(keys);
  }
  int queries() {
    std::lock_guard lock(mutex_);
    return queries_;
  }

 private:
  std::mutex mutex_;
  std::set<std::uint16_t> held_;
  int queries_ = 0;
};

// A page that cannot be reached: every broadcast is recorded as tried, then fails.
class UnreachableApp : public FakeApp {
 public:
  void emit(const std::string& event, const OutJson& payload) override {
    FakeApp::emit(event, payload);
    throw std::runtime_error("the page is gone");
  }
};

// The "ptt" payloads broadcast (or tried) so far; fails the test on any other event.
std::vector<bool> ptt_payloads(const std::vector<testing::Event>& events) {
  std::vector<bool> payloads;
  for (const auto& event : events) {
    EXPECT_EQ(event.name, "ptt");
    EXPECT_TRUE(event.payload.is_boolean()) << event.payload;
    payloads.push_back(event.payload.is_boolean() && event.payload.get<bool>());
  }
  return payloads;
}

// One poll of the watcher: the watched key is set first (when given), then the held keys.
struct Step {
  std::optional<std::uint16_t> watch;
  std::set<std::uint16_t> held;
  std::vector<bool> broadcast;  // what this poll sends
};

struct Scenario {
  std::string name;
  bool broadcasts_fail;
  std::vector<Step> steps;
};

TEST(PttWatcherPoll, ReportsEachChangeOfTheWatchedKeyOnce) {
  const std::vector<Scenario> scenarios = {
      {"press and release",
       false,
       {{86, {}, {}}, {{}, {86}, {true}}, {{}, {86}, {}}, {{}, {}, {false}}, {{}, {}, {}}}},
      {"nothing before a key is set",
       false,
       {{{}, {}, {}}, {{}, {5, 6, 86, 66, 20, 164}, {}}, {{}, {86}, {}}}},
      {"same key set twice", false, {{86, {86}, {true}}, {86, {86}, {}}, {86, {}, {false}}, {86, {}, {}}}},
      {"cleared while held",
       false,
       {{164, {164}, {true}}, {0, {164}, {false}}, {{}, {164}, {}}, {{}, {}, {}}}},
      {"switched between two held keys",
       false,
       {{20, {20, 5}, {true}}, {5, {20, 5}, {}}, {{}, {20}, {false}}}},
      {"switched from a held key to one that is up", false, {{66, {66}, {true}}, {86, {66}, {false}}}},
      {"held when it becomes watched", false, {{{}, {6}, {}}, {6, {6}, {true}}, {0, {6}, {false}}}},
      {"refused broadcasts still count as reported",
       true,
       {{86, {86}, {true}}, {{}, {86}, {}}, {{}, {}, {false}}, {{}, {}, {}}}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    FakeApp working_app;
    UnreachableApp unreachable_app;
    FakeApp& app = scenario.broadcasts_fail ? unreachable_app : working_app;
    FakeKeyState keys;
    std::atomic<std::uint16_t> watched{0};
    PttWatcher watcher(app, keys, watched);
    std::size_t seen = 0;
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      const Step& step = scenario.steps[i];
      if (step.watch) watched = *step.watch;
      keys.hold(step.held);
      watcher.poll();
      const std::vector<bool> payloads = ptt_payloads(app.events());
      EXPECT_EQ(std::vector<bool>(payloads.begin() + seen, payloads.end()), step.broadcast)
          << "poll " << i + 1;
      seen = payloads.size();
    }
  }
}

// The watcher on a thread of its own with a 1 ms poll period, as the launcher runs it.
class RunningWatcher {
 public:
  RunningWatcher() : thread_([this](const std::stop_token& stop) { watcher_.run(1ms, stop); }) {}
  ~RunningWatcher() {
    thread_.request_stop();
    set_key(0xFFFF);  // any key wakes a parked watcher, which then sees the stop
    thread_.join();
  }

  // What set_ptt_key does with the launcher's own key.
  void set_key(std::uint16_t vk) {
    watched_.exchange(vk);
    watched_.notify_all();
  }
  std::vector<bool> wait_for(std::size_t count) { return ptt_payloads(app.wait_for_events(count, 5s)); }

  FakeApp app;
  FakeKeyState keys;

 private:
  std::atomic<std::uint16_t> watched_{0};
  PttWatcher watcher_{app, keys, watched_};
  std::jthread thread_;
};

TEST(PttWatcherRun, StaysQuietAndAsksNothingWhileNoKeyIsWatched) {
  RunningWatcher running;
  running.keys.hold({5, 86});
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(running.app.events().empty());
  EXPECT_EQ(running.keys.queries(), 0);
}

TEST(PttWatcherRun, WakesWhenAKeyIsSetAndParksAgainAfterReportingTheRelease) {
  RunningWatcher running;
  running.keys.hold({86});
  running.set_key(86);
  EXPECT_EQ(running.wait_for(1), std::vector<bool>({true}));
  running.keys.hold({});
  EXPECT_EQ(running.wait_for(2), std::vector<bool>({true, false}));

  // Cleared while held: one false, then silence until a key is set again.
  running.keys.hold({5});
  running.set_key(5);
  EXPECT_EQ(running.wait_for(3), std::vector<bool>({true, false, true}));
  running.set_key(0);
  EXPECT_EQ(running.wait_for(4), std::vector<bool>({true, false, true, false}));
  const int queries_when_cleared = running.keys.queries();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(running.app.events().size(), 4u);
  EXPECT_EQ(running.keys.queries(), queries_when_cleared);

  running.set_key(5);
  EXPECT_EQ(running.wait_for(5), std::vector<bool>({true, false, true, false, true}));
}

}  // namespace
}  // namespace zorv
