// The command bridge against a shell double whose window thread is a thread of the test: calls
// answered by their number on the window's thread, what cannot be answered, replies to a
// document that has gone, events, and every way the program ends.
#include "bridge/bridge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "instance_claim_double.hpp"

namespace zorv {
namespace {

using namespace std::chrono_literals;

class ShellDouble final : public platform::Shell {
 public:
  // What run() fails with before it opens the window, if anything.
  std::optional<std::string> refusal;
  std::vector<std::string> told;

  Result<int> run(const platform::WindowContent&, platform::WindowEvents& events) override {
    if (refusal) return failure(*refusal);
    std::unique_lock lock(mutex_);
    window_thread_ = std::this_thread::get_id();
    events_ = &events;
    lock.unlock();
    events.opened();
    lock.lock();
    while (!closed_) {
      changed_.wait(lock, [&] { return closed_ || !work_.empty(); });
      while (!work_.empty()) {
        std::function<void()> work = std::move(work_.front());
        work_.pop_front();
        lock.unlock();
        work();
        lock.lock();
      }
    }
    loop_ended_ = true;
    return status_;
  }

  void run_on_window_thread(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    if (loop_ended_) return;
    work_.push_back(std::move(work));
    changed_.notify_all();
  }

  void post(const std::string& message) override {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(std::this_thread::get_id(), window_thread_) << "posted off the window's thread";
    posted_.push_back(nlohmann::json::parse(message));
    changed_.notify_all();
  }

  void close(int status) override {
    std::lock_guard lock(mutex_);
    ++closes_;
    closed_ = true;
    status_ = status;
  }

  void present(const std::string&) override {}

  void show_failure(std::string_view reason) override { told.emplace_back(reason); }

  // What the page and the player do, on the window's thread.
  void page_sends(const std::string& text) {
    run_on_window_thread([this, text] { events_->message(text); });
  }
  void page_reloads() {
    run_on_window_thread([this] { events_->new_document(); });
  }
  void player_closes() {
    run_on_window_thread([this] { events_->close_requested(); });
  }
  // The web view's process failed: whether the bridge has the page brought back.
  bool page_fails() {
    std::promise<bool> answer;
    run_on_window_thread([&] { answer.set_value(events_->page_failed("the web process ended")); });
    return answer.get_future().get();
  }

  // The messages posted to the page once there are `count` of them, or after a second.
  std::vector<nlohmann::json> posted(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 1s, [&] { return posted_.size() >= count; });
    return posted_;
  }

  int closes() {
    std::lock_guard lock(mutex_);
    return closes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> work_;
  std::thread::id window_thread_;
  platform::WindowEvents* events_ = nullptr;
  std::vector<nlohmann::json> posted_;
  bool closed_ = false;
  bool loop_ended_ = false;
  int closes_ = 0;
  int status_ = -1;
};

class BridgeTest : public ::testing::Test {
 protected:
  void start(SetupStep setup = [] { return Result<>{}; }) {
    ended = std::async(std::launch::async, [this, setup = std::move(setup)] {
      return bridge->run(
          {},
          [this](const std::string& name, const nlohmann::json& args, Reply reply) {
            return command(name, args, std::move(reply));
          },
          setup);
    });
  }

  bool command(const std::string& name, const nlohmann::json& args, Reply reply) {
    if (name == "echo") {
      reply(OutJson(args));
    } else if (name == "fail") {
      reply(failure("it went wrong"));
    } else if (name == "not_utf8") {
      reply(failure("bad \xff byte"));
    } else if (name == "later") {
      held = std::move(reply);
    } else if (name == "from_worker") {
      worker = std::thread([reply = std::move(reply)] { reply(OutJson("done")); });
    } else if (name == "install") {
      worker = std::thread([reply = std::move(reply)] { reply(ProgramEnds{3}); });
    } else {
      return false;
    }
    return true;
  }

  void TearDown() override {
    if (worker.joinable()) worker.join();
    if (ended.valid()) {
      shell->player_closes();
      ended.wait();
    }
  }

  std::shared_ptr<ShellDouble> shell = std::make_shared<ShellDouble>();
  std::shared_ptr<testing::ClaimDouble> claim = std::make_shared<testing::ClaimDouble>();
  std::shared_ptr<Bridge> bridge = std::make_shared<Bridge>(shell, claim);
  std::future<Result<int>> ended;
  Reply held;
  std::thread worker;
};

TEST_F(BridgeTest, AnswersEachCallByItsNumber) {
  struct Case {
    std::string text;
    nlohmann::json reply;
  };
  const Case cases[] = {
      {R"(1 {"name":"echo","args":{"a":[1,"ü"]}})",
       {{"reply", 1}, {"ok", true}, {"value", {{"a", {1, "ü"}}}}}},
      {R"(2 {"name":"echo"})", {{"reply", 2}, {"ok", true}, {"value", nlohmann::json::object()}}},
      {R"(3 {"name":"fail","args":{}})", {{"reply", 3}, {"ok", false}, {"failure", "it went wrong"}}},
      {R"(4 {"name":"Echo","args":{}})",
       {{"reply", 4}, {"ok", false}, {"failure", "Command Echo not found"}}},
      {R"(5 {"args":{}})", {{"reply", 5}, {"ok", false}, {"failure", "malformed command call"}}},
      {"6 not json", {{"reply", 6}, {"ok", false}, {"failure", "malformed command call"}}},
      {R"(7 {"name":"from_worker"})", {{"reply", 7}, {"ok", true}, {"value", "done"}}},
      // Bytes that are not UTF-8 are replaced, never thrown on.
      {R"(8 {"name":"not_utf8"})", {{"reply", 8}, {"ok", false}, {"failure", "bad \xEF\xBF\xBD byte"}}},
  };
  start();
  std::size_t count = 0;
  for (const Case& c : cases) {
    shell->page_sends(c.text);
    const auto posted = shell->posted(++count);
    ASSERT_EQ(posted.size(), count) << c.text;
    EXPECT_EQ(posted.back(), c.reply) << c.text;
    if (worker.joinable()) worker.join();
  }
}

TEST_F(BridgeTest, IgnoresMessagesWithoutANumberToAnswer) {
  start();
  for (const std::string text :
       {R"({"name":"echo"})", R"(0 {"name":"echo"})", R"(x1 {"name":"echo"})", R"( 1 {"name":"echo"})", ""}) {
    shell->page_sends(text);
  }
  // A call that is answered shows that the ones before it have been dealt with.
  shell->page_sends(R"(9 {"name":"echo"})");
  const nlohmann::json answer = {{"reply", 9}, {"ok", true}, {"value", nlohmann::json::object()}};
  EXPECT_EQ(shell->posted(1), std::vector<nlohmann::json>{answer});
  EXPECT_EQ(shell->posted(2).size(), 1u);
}

TEST_F(BridgeTest, DropsTheReplyOfADocumentThatHasGone) {
  start();
  shell->page_sends(R"(1 {"name":"later"})");
  shell->page_reloads();
  shell->page_sends(R"(1 {"name":"echo"})");
  EXPECT_EQ(shell->posted(1).size(), 1u);
  ASSERT_TRUE(held);
  held(OutJson("late"));
  // The new document's own call is answered; the old one's reply never arrives.
  shell->page_sends(R"(2 {"name":"echo"})");
  const auto posted = shell->posted(2);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["reply"], 1);
  EXPECT_EQ(posted[0]["value"], nlohmann::json::object());
  EXPECT_EQ(posted[1]["reply"], 2);
}

TEST_F(BridgeTest, DeliversEventsFromAnyThreadToWhicheverDocumentIsShown) {
  start();
  shell->page_reloads();
  std::thread([this] { bridge->emit("ptt", true); }).join();
  const nlohmann::json event = {{"event", "ptt"}, {"payload", true}};
  EXPECT_EQ(shell->posted(1), std::vector<nlohmann::json>{event});
}

TEST_F(BridgeTest, EndsWhenTheWindowClosesAndPostsNothingAfter) {
  start();
  shell->player_closes();
  const Result<int> status = ended.get();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0);
  bridge->emit("ptt", false);
  bridge->end(4);
  EXPECT_TRUE(shell->posted(1).empty());
  EXPECT_EQ(shell->closes(), 1) << "the first end wins";
  EXPECT_TRUE(shell->told.empty());
}

TEST_F(BridgeTest, ACommandThatHandsOverEndsTheProgramWithoutAReply) {
  start();
  shell->page_sends(R"(1 {"name":"install"})");
  const Result<int> status = ended.get();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 3);
  EXPECT_TRUE(shell->posted(1).empty());
}

TEST_F(BridgeTest, AnswersNoCallOnceTheProgramEnds) {
  start();
  bridge->end(0);
  shell->page_sends(R"(1 {"name":"echo"})");
  ASSERT_TRUE(ended.get());
  EXPECT_TRUE(shell->posted(1).empty());
}

TEST_F(BridgeTest, AFailedSetupEndsTheProgramAndTellsThePlayer) {
  start([] { return Result<>{failure("no keyboard")}; });
  const Result<int> status = ended.get();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Failed to setup app: no keyboard");
  EXPECT_EQ(shell->told, std::vector<std::string>{"no keyboard"}) << "the shell says it could not start";
  EXPECT_EQ(shell->closes(), 1);
}

TEST_F(BridgeTest, BringsAFailedPageBackAFewTimesAMinuteThenEndsAndTellsThePlayer) {
  start();
  for (int recovery = 1; recovery <= RecoveryBudget::RECOVERIES; ++recovery)
    EXPECT_TRUE(shell->page_fails()) << "recovery " << recovery;
  // Calls of the page brought back are answered as before.
  shell->page_sends(R"(1 {"name":"echo"})");
  EXPECT_EQ(shell->posted(1).size(), 1u);
  EXPECT_EQ(shell->closes(), 0);

  EXPECT_FALSE(shell->page_fails());
  const Result<int> status = ended.get();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Failed to setup app: the web view failed too often: the web process ended");
  EXPECT_EQ(shell->told, std::vector<std::string>{"the web view failed too often: the web process ended"});
  EXPECT_EQ(shell->closes(), 1);
}

// However the program ends, the launcher's claim on the desktop session goes with the window: a
// launcher started while this one writes its storage runs instead of being sent back here. The
// end step (which stops installer starts) runs once, as the end is asked for.
TEST_F(BridgeTest, GivesUpTheSessionsClaimAndRunsTheEndStepHoweverTheProgramEnds) {
  struct Case {
    std::string name;
    std::function<void()> end;
  };
  const Case cases[] = {
      {"the player closes the window", [this] { shell->player_closes(); }},
      {"a command ends it", [this] { bridge->end(0); }},
      {"an installer takes over", [this] { shell->page_sends(R"(1 {"name":"install"})"); }},
      {"the page fails too often",
       [this] {
         while (shell->page_fails()) {
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell = std::make_shared<ShellDouble>();
    claim = std::make_shared<testing::ClaimDouble>();
    bridge = std::make_shared<Bridge>(shell, claim);
    std::atomic<int> end_steps = 0;
    bridge->on_end([&] { ++end_steps; });
    start();
    shell->page_sends(R"(1 {"name":"echo"})");
    ASSERT_EQ(shell->posted(1).size(), 1u);
    EXPECT_TRUE(claim->steps().empty()) << "held while the window is open";
    EXPECT_EQ(end_steps, 0);
    c.end();
    ended.wait();
    if (worker.joinable()) worker.join();
    EXPECT_EQ(claim->steps(), std::vector<std::string>{"release"});
    EXPECT_EQ(end_steps, 1);
  }
}

TEST(RecoveryBudget, AllowsAFewRecoveriesInAnyMinute) {
  using namespace std::chrono_literals;
  const RecoveryBudget::Clock::time_point start{};
  struct Step {
    RecoveryBudget::Clock::duration at;
    bool allowed;
  };
  const Step steps[] = {
      {0s, true},   {10s, true}, {20s, true}, {59s, false},  // four within a minute
      {60s, true},                                           // the first has left the minute
      {61s, false}, {70s, true}, {80s, true}, {200s, true},
  };
  RecoveryBudget budget;
  for (const Step& step : steps)
    EXPECT_EQ(budget.spend(start + step.at), step.allowed) << "at " << step.at.count();
}

TEST_F(BridgeTest, AWindowThatCannotOpenTellsThePlayer) {
  shell->refusal = "no web view";
  start();
  const Result<int> status = ended.get();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Failed to setup app: no web view");
  EXPECT_EQ(shell->told, std::vector<std::string>{"no web view"});
}

}  // namespace
}  // namespace zorv
