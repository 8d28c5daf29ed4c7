#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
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
  bool foreground_hides_keys() override {
    std::lock_guard lock(mutex_);
    ++queries_;
    return hidden_;
  }
  void hold(std::set<std::uint16_t> keys) {
    std::lock_guard lock(mutex_);
    held_ = std::move(keys);
  }
  // Whether the program in the foreground keeps its keys from the launcher.
  void hide_keys(bool hidden) {
    std::lock_guard lock(mutex_);
    hidden_ = hidden;
  }
  // Questions of either kind asked so far.
  int queries() {
    std::lock_guard lock(mutex_);
    return queries_;
  }

 private:
  std::mutex mutex_;
  std::set<std::uint16_t> held_;
  bool hidden_ = false;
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

// Each poll of a scenario: the watched key (when given), whether the foreground program hides its
// keys, and the events that poll sends.
struct BlockedStep {
  std::optional<std::uint16_t> watch;
  bool hidden;
  std::vector<testing::Event> broadcast;
};

TEST(PttWatcherPoll, ReportsEachChangeOfABlockedForegroundOnceWhileAKeyIsWatched) {
  const testing::Event blocked{"ptt-blocked", true};
  const testing::Event unblocked{"ptt-blocked", false};
  const std::vector<std::pair<std::string, std::vector<BlockedStep>>> scenarios = {
      {"an elevated game comes to the front and goes",
       {{86, false, {}}, {{}, true, {blocked}}, {{}, true, {}}, {{}, false, {unblocked}}, {{}, false, {}}}},
      {"nothing while no key is watched", {{{}, true, {}}, {0, true, {}}, {86, true, {blocked}}}},
      {"cleared when the key is no longer watched",
       {{5, true, {blocked}}, {0, true, {unblocked}}, {{}, true, {}}}},
      {"a change of key keeps it", {{5, true, {blocked}}, {6, true, {}}, {{}, false, {unblocked}}}},
  };
  for (const auto& [name, steps] : scenarios) {
    SCOPED_TRACE(name);
    FakeApp app;
    FakeKeyState keys;
    std::atomic<std::uint16_t> watched{0};
    PttWatcher watcher(app, keys, watched);
    std::size_t seen = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].watch) watched = *steps[i].watch;
      keys.hide_keys(steps[i].hidden);
      watcher.poll();
      const std::vector<testing::Event> events = app.events();
      ASSERT_EQ(events.size() - seen, steps[i].broadcast.size()) << "poll " << i + 1;
      for (std::size_t k = 0; k < steps[i].broadcast.size(); ++k) {
        EXPECT_EQ(events[seen + k].name, steps[i].broadcast[k].name) << "poll " << i + 1;
        EXPECT_EQ(events[seen + k].payload, steps[i].broadcast[k].payload) << "poll " << i + 1;
      }
      seen = events.size();
    }
  }
}

// A held key and a blocked foreground are separate reports: each arrives with its own event.
TEST(PttWatcherPoll, KeyAndBlockedForegroundAreReportedApart) {
  FakeApp app;
  FakeKeyState keys;
  std::atomic<std::uint16_t> watched{164};
  PttWatcher watcher(app, keys, watched);
  keys.hold({164});
  keys.hide_keys(true);
  watcher.poll();
  watched = 0;
  watcher.poll();
  std::vector<std::pair<std::string, OutJson>> seen;
  for (const testing::Event& event : app.events()) seen.emplace_back(event.name, event.payload);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, OutJson>>{
                      {"ptt-blocked", true}, {"ptt", true}, {"ptt-blocked", false}, {"ptt", false}}));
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

TEST(PttWatcherRun, ABlockedForegroundIsClearedWhenTheKeyGoesAndTheWatcherParksAgain) {
  RunningWatcher running;
  running.keys.hide_keys(true);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(running.keys.queries(), 0) << "asked about the foreground with no key watched";

  running.set_key(86);
  const std::vector<testing::Event> blocked = running.app.wait_for_events(1, 5s);
  ASSERT_EQ(blocked.size(), 1u);
  EXPECT_EQ(blocked[0].name, "ptt-blocked");
  EXPECT_EQ(blocked[0].payload, true);

  running.set_key(0);
  const std::vector<testing::Event> cleared = running.app.wait_for_events(2, 5s);
  ASSERT_EQ(cleared.size(), 2u);
  EXPECT_EQ(cleared[1].name, "ptt-blocked");
  EXPECT_EQ(cleared[1].payload, false);
  const int queries_when_cleared = running.keys.queries();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(running.app.events().size(), 2u);
  EXPECT_EQ(running.keys.queries(), queries_when_cleared);
}

}  // namespace
}  // namespace zorv
