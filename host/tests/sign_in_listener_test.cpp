// The sign-in listener over real loopback sockets: which requests end the sign-in, which get
// the not-found page and which are dropped, and when the listener gives up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "sign_in.hpp"
#include "sign_in_pages.hpp"
#include "sign_in_test_client.hpp"

namespace zorv {
namespace {

using namespace std::chrono_literals;
using testing::BrowserConnection;
using testing::FakeApp;
using testing::SignInLink;

constexpr SignInTimings TIMINGS{.deadline = 20s, .accept_wait = 100ms, .request_time = 300ms};

std::string replace_all(std::string text, std::string_view mark, std::string_view value) {
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
    text.replace(at, mark.size(), value);
  }
  return text;
}

std::string callback(std::string_view code, std::string_view state) {
  return "GET /callback?code=" + std::string{code} + "&state=" + std::string{state} + " HTTP/1.1\r\n";
}

enum class Answer { signed_in, not_found, none };

struct RequestCase {
  std::string name;
  // "{state}" stands for the attempt's state, "{near}" for a state of the same length that
  // differs in its last character.
  std::string request;
  Answer answer;
  std::string code;         // when signed in
  bool end_stream = false;  // the browser says it will send nothing more
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const RequestCase& c, std::ostream* out) {
  *out << c.name;
}

RequestCase signs_in(std::string name, std::string request, std::string code, bool end_stream = false) {
  return {std::move(name), std::move(request), Answer::signed_in, std::move(code), end_stream};
}
RequestCase not_found(std::string name, std::string request, bool end_stream = false) {
  return {std::move(name), std::move(request), Answer::not_found, {}, end_stream};
}
RequestCase dropped(std::string name, std::string request) {
  return {std::move(name), std::move(request), Answer::none, {}, false};
}

const std::string LONG_VALUE(100, 'v');
const std::string TOO_LONG_VALUE(101, 'v');
const std::string NO_LINE_FEED = "GET /callback?code=" + std::string(8192 - 19, 'a');
const std::string BIG_HEADERS = "Cookie: " + std::string(40000, 'c') + "\r\n\r\n";

const RequestCase REQUEST_CASES[] = {
    signs_in("CodeThenState", "GET /callback?code=abc&state={state} HTTP/1.1\r\n", "abc"),
    signs_in("StateThenCode", "GET /callback?state={state}&code=xyz HTTP/1.1\r\n", "xyz"),
    signs_in("OtherKeysAround", "GET /callback?lang=mn&code=c-1_Z&state={state}&from=steam HTTP/1.1\r\n",
             "c-1_Z"),
    signs_in("HundredCharValue", "GET /callback?code=" + LONG_VALUE + "&state={state} HTTP/1.1\r\n",
             LONG_VALUE),
    signs_in("HeadersAfterLineUnread",
             "GET /callback?code=abc&state={state} HTTP/1.1\r\nHost: x\r\nX: \xff\r\n\r\n", "abc"),
    signs_in("BigHeadersLeftUnread", "GET /callback?code=abc&state={state} HTTP/1.1\r\n" + BIG_HEADERS,
             "abc"),
    signs_in("AnyUnicodeSpaceSeparates", "GET\t\xe3\x80\x80/callback?code=abc&state={state}  HTTP/1.1\r\n",
             "abc"),
    signs_in("LineEndsWithStream", "GET /callback?code=abc&state={state}", "abc", true),

    not_found("TrailingAmpersand", "GET /callback?code=abc&state={state}& HTTP/1.1\r\n"),
    not_found("DoubleAmpersand", "GET /callback?code=abc&&state={state} HTTP/1.1\r\n"),
    not_found("PercentInOtherValue", "GET /callback?code=abc&state={state}&x=a%20b HTTP/1.1\r\n"),
    not_found("HundredOneCharValue", "GET /callback?code=" + TOO_LONG_VALUE + "&state={state} HTTP/1.1\r\n"),
    not_found("EmptyValue", "GET /callback?code=&state={state} HTTP/1.1\r\n"),
    not_found("PieceWithoutEquals", "GET /callback?code=abc&state={state}&flag HTTP/1.1\r\n"),
    not_found("Post", "POST /callback?code=abc&state={state} HTTP/1.1\r\n"),
    not_found("LowercaseGet", "get /callback?code=abc&state={state} HTTP/1.1\r\n"),
    not_found("CallbackWithoutQuestionMark", "GET /callback HTTP/1.1\r\n"),
    not_found("OtherPath", "GET /other?code=abc&state={state} HTTP/1.1\r\n"),
    not_found("WrongStateOfRightLength", "GET /callback?code=abc&state={near} HTTP/1.1\r\n"),
    not_found("MissingState", "GET /callback?code=abc HTTP/1.1\r\n"),
    not_found("MissingCode", "GET /callback?state={state} HTTP/1.1\r\n"),
    not_found("CodeTwice", "GET /callback?code=first&state={state}&code=second HTTP/1.1\r\n"),
    not_found("StateTwice", "GET /callback?code=abc&state={near}&state={state} HTTP/1.1\r\n"),
    not_found("StateTwiceBothRight", "GET /callback?code=abc&state={state}&state={state} HTTP/1.1\r\n"),
    not_found("EmptyConnection", "", true),
    not_found("LineTooLongWithoutLineFeed", NO_LINE_FEED),

    dropped("InvalidUtf8", "GET /callback?code=abc&state={state}\xff HTTP/1.1\r\n"),
    dropped("StalledConnection", ""),
};

class ListenerRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ListenerRequests, AnswersAndGoesOnWaitingUnlessSignedIn) {
  const RequestCase& c = GetParam();
  auto app = std::make_shared<FakeApp>();
  auto sign_in = testing::make_sign_in();
  const SignInLink link = testing::start_sign_in(*sign_in, app, TIMINGS);
  std::string near = link.state;
  near.back() = near.back() == '0' ? '1' : '0';

  BrowserConnection browser{link.port};
  ASSERT_TRUE(browser.connected());
  browser.send_text(replace_all(replace_all(c.request, "{state}", link.state), "{near}", near));
  if (c.end_stream) browser.end_sending();
  const std::string answer = browser.read_answer();
  EXPECT_TRUE(browser.closed_orderly());

  switch (c.answer) {
    case Answer::signed_in:
      EXPECT_EQ(answer, signed_in_response());
      break;
    case Answer::not_found:
      EXPECT_EQ(answer, not_found_response());
      break;
    case Answer::none:
      EXPECT_EQ(answer, "");
      break;
  }
  std::string expected_code = c.code;
  if (c.answer != Answer::signed_in) {
    // The listener is still there and takes the valid callback.
    EXPECT_EQ(testing::exchange(link.port, callback("after", link.state)), signed_in_response());
    expected_code = "after";
  }
  const auto events = app->wait_for_events(1, 5s);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "login-result");
  testing::expect_signed_in(events[0].payload, expected_code, link);
}

INSTANTIATE_TEST_SUITE_P(SignInListener, ListenerRequests, ::testing::ValuesIn(REQUEST_CASES),
                         [](const auto& request) { return request.param.name; });

TEST(SignInListener, OnlyTheLatestAttemptReports) {
  auto app = std::make_shared<FakeApp>();
  auto sign_in = testing::make_sign_in();
  const SignInLink first = testing::start_sign_in(*sign_in, app, TIMINGS);
  const SignInLink second = testing::start_sign_in(*sign_in, app, TIMINGS);

  // The first link still signs the browser in, but the page hears nothing of it.
  EXPECT_EQ(testing::exchange(first.port, callback("first", first.state)), signed_in_response());
  EXPECT_TRUE(app->wait_for_events(1, 300ms).empty());

  EXPECT_EQ(testing::exchange(second.port, callback("second", second.state)), signed_in_response());
  const auto events = app->wait_for_events(1, 5s);
  ASSERT_EQ(events.size(), 1u);
  testing::expect_signed_in(events[0].payload, "second", second);
}

// Another local program that read the state from the browser's command line answers first; its
// code fails the page's trade, and the browser's own callback still reaches the page.
TEST(SignInListener, ListensOnAfterEachCode) {
  auto app = std::make_shared<FakeApp>();
  auto sign_in = testing::make_sign_in();
  const SignInLink link = testing::start_sign_in(*sign_in, app, TIMINGS);

  EXPECT_EQ(testing::exchange(link.port, callback("other", link.state)), signed_in_response());
  EXPECT_EQ(testing::exchange(link.port, callback("genuine", link.state)), signed_in_response());
  const auto events = app->wait_for_events(2, 5s);
  ASSERT_EQ(events.size(), 2u);
  testing::expect_signed_in(events[0].payload, "other", link);
  testing::expect_signed_in(events[1].payload, "genuine", link);
}

void wait_until_closed(std::uint16_t port) {
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (BrowserConnection{port}.connected() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(20ms);
  }
}

// Once it has reported a code, the listener ends without another word to the page: at its
// deadline, or at once after the last code it reports.
TEST(SignInListener, EndsSilentlyOnceItHasReportedACode) {
  struct Case {
    const char* name;
    SignInTimings timings;
    std::size_t codes;
  };
  const std::vector<Case> cases = {
      {"at the deadline", {.deadline = 500ms, .accept_wait = 100ms, .request_time = 300ms}, 1},
      {"after its last code", TIMINGS, MAX_REPORTED_SIGN_IN_CODES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = std::make_shared<FakeApp>();
    auto sign_in = testing::make_sign_in();
    const SignInLink link = testing::start_sign_in(*sign_in, app, c.timings);

    for (std::size_t i = 0; i < c.codes; ++i) {
      EXPECT_EQ(testing::exchange(link.port, callback("code" + std::to_string(i), link.state)),
                signed_in_response());
    }
    wait_until_closed(link.port);
    EXPECT_FALSE(BrowserConnection{link.port}.connected());
    // The codes, and no "timeout" after them.
    const auto events = app->wait_for_events(c.codes + 1, 300ms);
    ASSERT_EQ(events.size(), c.codes);
    testing::expect_signed_in(events.back().payload, "code" + std::to_string(c.codes - 1), link);
  }
}

TEST(SignInListener, ReportsTimeoutAfterTheDeadline) {
  auto app = std::make_shared<FakeApp>();
  auto sign_in = testing::make_sign_in();
  const auto started = std::chrono::steady_clock::now();
  testing::start_sign_in(*sign_in, app, {.deadline = 300ms, .accept_wait = 100ms, .request_time = 300ms});

  const auto events = app->wait_for_events(1, 5s);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_EQ(events[0].payload.dump(), R"({"code":null,"error":"timeout"})");
}

TEST(SignInListener, TheDeadlineHoldsWhileAConnectionIsOpen) {
  auto app = std::make_shared<FakeApp>();
  auto sign_in = testing::make_sign_in();
  const auto started = std::chrono::steady_clock::now();
  const SignInLink link =
      testing::start_sign_in(*sign_in, app, {.deadline = 300ms, .accept_wait = 100ms, .request_time = 10s});

  // Half a callback, then nothing: the listener gives up at its deadline all the same.
  BrowserConnection browser{link.port};
  ASSERT_TRUE(browser.connected());
  browser.send_text("GET /callback?code=late&state=");
  const auto events = app->wait_for_events(1, 5s);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(events[0].payload.dump(), R"({"code":null,"error":"timeout"})");
  EXPECT_EQ(browser.read_answer(), "");
}

TEST(SignInListener, ALineSentInPiecesIsServedBesideOthers) {
  auto app = std::make_shared<FakeApp>();
  auto sign_in = testing::make_sign_in();
  const SignInLink link = testing::start_sign_in(*sign_in, app, TIMINGS);

  BrowserConnection slow{link.port};
  ASSERT_TRUE(slow.connected());
  slow.send_text("GET /callback?code=slow&sta");
  // Another connection is answered while the first one's line is still incomplete.
  EXPECT_EQ(testing::exchange(link.port, "GET /favicon.ico HTTP/1.1\r\n"), not_found_response());
  slow.send_text("te=" + link.state + " HTTP/1.1\r\n");
  EXPECT_EQ(slow.read_answer(), signed_in_response());

  const auto events = app->wait_for_events(1, 5s);
  ASSERT_EQ(events.size(), 1u);
  testing::expect_signed_in(events[0].payload, "slow", link);
}

// Local programs that open connections and never finish a request line: silent ones, ones
// that send a byte now and then, and ones that send an endless line.
TEST(SignInListener, HostileConnectionsDoNotHoldUpTheCallback) {
  auto app = std::make_shared<FakeApp>();
  auto sign_in = testing::make_sign_in();
  // The launcher's own timings, shortened only at the deadline.
  const SignInLink link = testing::start_sign_in(*sign_in, app, {.deadline = 60s});

  std::vector<std::unique_ptr<BrowserConnection>> hostile;
  for (int i = 0; i < 10; ++i) {
    hostile.push_back(std::make_unique<BrowserConnection>(link.port));
    ASSERT_TRUE(hostile.back()->connected());
  }
  hostile[0]->send_text("GET /callback?code=");
  hostile[1]->send_text(std::string(20000, 'x'));
  hostile[2]->send_text("G");
  std::atomic<bool> done{false};
  std::thread drip{[&] {
    while (!done) {
      for (int i = 3; i < 6; ++i) hostile[i]->send_text("a");
      std::this_thread::sleep_for(50ms);
    }
  }};

  const auto sent = std::chrono::steady_clock::now();
  const std::string answer = testing::exchange(link.port, callback("real", link.state));
  const auto answered_after = std::chrono::steady_clock::now() - sent;
  done = true;
  drip.join();

  EXPECT_EQ(answer, signed_in_response());
  EXPECT_LT(answered_after, 1s);
  const auto events = app->wait_for_events(1, 1s);
  ASSERT_EQ(events.size(), 1u);
  testing::expect_signed_in(events[0].payload, "real", link);
}

// A local program opens connections as fast as it can and sends nothing; the browser's callbacks,
// each sent a moment after its connection, are answered all the same.
TEST(SignInListener, TheBrowserIsAnsweredUnderAConnectionFlood) {
  auto app = std::make_shared<FakeApp>();
  auto sign_in = testing::make_sign_in();
  const SignInLink link = testing::start_sign_in(*sign_in, app, {.deadline = 60s});

  std::atomic<bool> done{false};
  std::thread flood{[&] {
    std::deque<std::unique_ptr<BrowserConnection>> held;
    while (!done) {
      held.push_back(std::make_unique<BrowserConnection>(link.port));
      if (held.size() > 500) held.pop_front();
    }
  }};
  constexpr int CALLBACKS = 5;
  int answered = 0;
  for (int i = 0; i < CALLBACKS; ++i) {
    BrowserConnection browser{link.port};
    std::this_thread::sleep_for(5ms);
    browser.send_text(callback("real" + std::to_string(i), link.state));
    if (browser.read_answer() == signed_in_response()) ++answered;
  }
  done = true;
  flood.join();

  EXPECT_EQ(answered, CALLBACKS);
  const auto events = app->wait_for_events(CALLBACKS, 5s);
  ASSERT_EQ(events.size(), static_cast<std::size_t>(CALLBACKS));
  testing::expect_signed_in(events.back().payload, "real" + std::to_string(CALLBACKS - 1), link);
}

TEST(SignInListener, AConnectionThatNeverFinishesItsLineIsDropped) {
  auto app = std::make_shared<FakeApp>();
  auto sign_in = testing::make_sign_in();
  const SignInLink link =
      testing::start_sign_in(*sign_in, app, {.deadline = 20s, .accept_wait = 100ms, .request_time = 300ms});

  // A byte every 50 ms keeps every single read short, but the line never completes.
  BrowserConnection dripping{link.port};
  ASSERT_TRUE(dripping.connected());
  std::atomic<bool> done{false};
  std::thread drip{[&] {
    while (!done) {
      dripping.send_text("a");
      std::this_thread::sleep_for(50ms);
    }
  }};
  const std::string answer = dripping.read_answer();
  done = true;
  drip.join();
  EXPECT_EQ(answer, "");
  EXPECT_EQ(testing::exchange(link.port, callback("after", link.state)), signed_in_response());
}

TEST(SignInListener, TheOldestAttemptsCloseBeyondTheLiveLimit) {
  auto app = std::make_shared<FakeApp>();
  auto sign_in = testing::make_sign_in();
  std::vector<SignInLink> links;
  for (std::uint64_t i = 0; i <= MAX_LIVE_SIGN_IN_ATTEMPTS; ++i)
    links.push_back(testing::start_sign_in(*sign_in, app, TIMINGS));

  // The first attempt closes its socket soon after the newest one starts…
  wait_until_closed(links.front().port);
  EXPECT_FALSE(BrowserConnection{links.front().port}.connected());
  // …while the others still answer their browsers, and the latest reports.
  EXPECT_EQ(testing::exchange(links[1].port, callback("older", links[1].state)), signed_in_response());
  EXPECT_EQ(testing::exchange(links.back().port, callback("newest", links.back().state)),
            signed_in_response());
  const auto events = app->wait_for_events(1, 5s);
  ASSERT_EQ(events.size(), 1u);
  testing::expect_signed_in(events[0].payload, "newest", links.back());
}

}  // namespace
}  // namespace zorv
