// The bounds on a page's bursts, on a clock the test moves.
#include "page_bursts.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace zorv {
namespace {

using namespace std::chrono_literals;

struct TestClock {
  PageBursts::Clock::time_point now{};
  PageBursts bursts{[this] { return now; }};
};

TEST(PageBursts, ARepeatedLinkIsOpenedOnceAndOnlyAFewLinksASecond) {
  TestClock clock;
  using Link = PageBursts::Link;
  struct Step {
    std::chrono::milliseconds after;  // since the previous step
    std::string url;
    Link expected;
  };
  const std::vector<Step> steps = {
      {0ms, "a", Link::open},       {0ms, "a", Link::repeated},
      {900ms, "a", Link::repeated},  // still within a second of its opening
      {100ms, "a", Link::open},      // a second later: the player asks again
      {0ms, "b", Link::open},       {0ms, "c", Link::open},
      {0ms, "d", Link::too_many},  // the fourth within one second
      {0ms, "c", Link::repeated},   {999ms, "e", Link::too_many},
      {1ms, "e", Link::open},  // the first three are a second old
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    clock.now += steps[i].after;
    EXPECT_EQ(clock.bursts.link(steps[i].url), steps[i].expected) << "step " << i;
  }
}

TEST(PageBursts, ASignInAskedForWithinASecondIsTheOneUnderWay) {
  TestClock clock;
  EXPECT_FALSE(clock.bursts.sign_in_under_way());
  clock.bursts.sign_in_started();
  clock.now += 999ms;
  EXPECT_TRUE(clock.bursts.sign_in_under_way());
  clock.now += 1ms;
  EXPECT_FALSE(clock.bursts.sign_in_under_way());
}

TEST(PageBursts, AFewNotificationsAMinute) {
  TestClock clock;
  for (std::size_t i = 0; i < MAX_NOTIFICATIONS_PER_MINUTE; ++i) {
    EXPECT_TRUE(clock.bursts.notification()) << i;
    clock.now += 1s;
  }
  EXPECT_FALSE(clock.bursts.notification());
  clock.now += 55s;  // the first one is a minute old
  EXPECT_TRUE(clock.bursts.notification());
  EXPECT_FALSE(clock.bursts.notification());
}

}  // namespace
}  // namespace zorv
