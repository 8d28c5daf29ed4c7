// The rule for a page that stops answering: one hang however often the engine reports it, the
// question once it has lasted long enough while the window is shown, the question closed when
// the page answers, and the player's two answers.
#include "bridge/page_hang.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorv {
namespace {

using namespace std::chrono_literals;
using Clock = PageHang::Clock;

const Clock::time_point START{};

// One thing that happens at `at` seconds, and what the rule says to it.
struct Step {
  Clock::duration at;
  std::string what;
  std::function<bool(PageHang&, Clock::time_point)> act;
  bool expected;
};

Step reported(Clock::duration at, bool starts) {
  return {at, "reported", [](PageHang& hang, Clock::time_point now) { return hang.not_answering(now); },
          starts};
}
Step due(Clock::duration at, bool asks) {
  return {at, "question due", [](PageHang& hang, Clock::time_point now) { return hang.question_due(now); },
          asks};
}
Step answers(Clock::duration at, bool closes) {
  return {at, "page answers", [](PageHang& hang, Clock::time_point) { return hang.answering(); }, closes};
}
Step shown(Clock::duration at, bool visible) {
  return {at, visible ? "shown" : "hidden",
          [visible](PageHang& hang, Clock::time_point now) {
            hang.window_visible(visible, now);
            return true;
          },
          true};
}
Step player(Clock::duration at, HangAnswer answer, bool still_hanging) {
  return {at, answer == HangAnswer::wait ? "player waits" : "player reloads",
          [answer](PageHang& hang, Clock::time_point now) {
            hang.answered(answer, now);
            return hang.hanging() && !hang.asking();
          },
          still_hanging};
}

struct Scenario {
  std::string name;
  std::vector<Step> steps;
};

TEST(PageHang, FollowsTheRuleForAPageThatStopsAnswering) {
  const Scenario scenarios[] = {
      {"repeated reports are one hang, asked about once after ten seconds",
       {reported(0s, true), reported(3s, false), reported(6s, false), due(9s, false), reported(9s, false),
        due(10s, true), due(11s, false), reported(12s, false)}},
      {"the question closes when the page answers, and a new hang starts afresh",
       {reported(0s, true), due(10s, true), answers(12s, true), due(30s, false), reported(40s, true),
        due(49s, false), due(50s, true)}},
      {"a page that answers before the question needs no question",
       {reported(0s, true), answers(5s, false), due(10s, false), due(60s, false)}},
      {"time while the window is hidden does not count",
       {reported(0s, true), shown(4s, false), due(30s, false), shown(40s, true), due(45s, false),
        due(46s, true)}},
      {"a hang that starts while the window is hidden is asked about once it has been shown long enough",
       {shown(0s, false), reported(1s, true), due(20s, false), shown(20s, true), due(29s, false),
        due(30s, true)}},
      {"the player waits: asked again after another ten seconds",
       {reported(0s, true), due(10s, true), player(15s, HangAnswer::wait, true), due(24s, false),
        reported(24s, false), due(25s, true)}},
      {"the player reloads: the hang is over",
       {reported(0s, true), due(10s, true), player(15s, HangAnswer::reload, false), due(30s, false),
        reported(31s, true)}},
      {"an answer after the page answered by itself changes nothing",
       {reported(0s, true), due(10s, true), answers(11s, true), player(12s, HangAnswer::wait, false),
        due(30s, false)}},
  };
  for (const Scenario& scenario : scenarios) {
    PageHang hang;
    for (const Step& step : scenario.steps) {
      EXPECT_EQ(step.act(hang, START + step.at), step.expected)
          << scenario.name << ": " << step.what << " at "
          << std::chrono::duration_cast<std::chrono::seconds>(step.at).count() << " s";
    }
  }
}

TEST(PageHang, TellsTheShellWhenToLookAgain) {
  PageHang hang;
  EXPECT_EQ(hang.until_question(START), std::nullopt) << "no hang";
  hang.not_answering(START);
  EXPECT_EQ(hang.until_question(START + 3s), std::optional<Clock::duration>{7s});
  hang.window_visible(false, START + 4s);
  EXPECT_EQ(hang.until_question(START + 5s), std::nullopt) << "hidden";
  hang.window_visible(true, START + 20s);
  EXPECT_EQ(hang.until_question(START + 21s), std::optional<Clock::duration>{5s});
  EXPECT_EQ(hang.until_question(START + 40s), std::optional<Clock::duration>{0s}) << "overdue";
  ASSERT_TRUE(hang.question_due(START + 40s));
  EXPECT_EQ(hang.until_question(START + 41s), std::nullopt) << "the question is up";
}

}  // namespace
}  // namespace zorv
