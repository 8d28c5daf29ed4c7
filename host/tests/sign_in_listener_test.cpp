// The sign-in listener over real loopback sockets: which requests end the sign-in, which get
// the not-found page and which are dropped, and when the listener gives up.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "sign_in.hpp"
#include "sign_in_pages.hpp"
#include "sign_in_test_client.hpp"

namespace zorv {
namespace {

using namespace std::chrono_literals;
using testing::BrowserConnection;
using testing::FakeApp;
using testing::SignInLink;

constexpr SignInTimings TIMINGS{.deadline = 20s, .accept_wait = 100ms, .receive_timeout = 300ms};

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
    signs_in("LaterCodeWins", "GET /callback?code=first&state={state}&code=second HTTP/1.1\r\n", "second"),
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
    not_found("EmptyConnection", "", true),
    not_found("LineTooLongWithoutLineFeed", NO_LINE_FEED),

    dropped("InvalidUtf8", "GET /callback?code=abc&state={state}\xff HTTP/1.1\r\n"),
    dropped("StalledConnection", ""),
};

class ListenerRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ListenerRequests, AnswersAndGoesOnWaitingUnlessSignedIn) {
  const RequestCase& c = GetParam();
  auto app = std::make_shared<FakeApp>();
  const SignInLink link = testing::start_sign_in(app, TIMINGS);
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
  EXPECT_EQ(events[0].payload, LoginResult::signed_in(expected_code).to_json());
  // A finished listener has closed its socket.
  EXPECT_FALSE(BrowserConnection{link.port}.connected());
}

INSTANTIATE_TEST_SUITE_P(SignInListener, ListenerRequests, ::testing::ValuesIn(REQUEST_CASES),
                         [](const auto& info) { return info.param.name; });

TEST(SignInListener, OnlyTheLatestAttemptReports) {
  auto app = std::make_shared<FakeApp>();
  const SignInLink first = testing::start_sign_in(app, TIMINGS);
  const SignInLink second = testing::start_sign_in(app, TIMINGS);

  // The first link still signs the browser in, but the page hears nothing of it.
  EXPECT_EQ(testing::exchange(first.port, callback("first", first.state)), signed_in_response());
  EXPECT_TRUE(app->wait_for_events(1, 300ms).empty());

  EXPECT_EQ(testing::exchange(second.port, callback("second", second.state)), signed_in_response());
  const auto events = app->wait_for_events(1, 5s);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.dump(), R"({"code":"second","error":null})");
}

TEST(SignInListener, ReportsTimeoutAfterTheDeadline) {
  auto app = std::make_shared<FakeApp>();
  const auto started = std::chrono::steady_clock::now();
  testing::start_sign_in(app, {.deadline = 300ms, .accept_wait = 100ms, .receive_timeout = 300ms});

  const auto events = app->wait_for_events(1, 5s);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_EQ(events[0].payload.dump(), R"({"code":null,"error":"timeout"})");
}

TEST(SignInListener, ConnectionBeingServedHoldsOffTheDeadline) {
  auto app = std::make_shared<FakeApp>();
  const SignInLink link =
      testing::start_sign_in(app, {.deadline = 300ms, .accept_wait = 100ms, .receive_timeout = 2000ms});

  // The callback arrives in two parts, the second well after the deadline.
  BrowserConnection browser{link.port};
  ASSERT_TRUE(browser.connected());
  browser.send_text("GET /callback?code=late&state=");
  std::this_thread::sleep_for(800ms);
  browser.send_text(link.state + " HTTP/1.1\r\n");
  EXPECT_EQ(browser.read_answer(), signed_in_response());

  const auto events = app->wait_for_events(1, 5s);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.dump(), R"({"code":"late","error":null})");
}

TEST(SignInListener, SilentConnectionDelaysTheTimeoutUntilItIsDropped) {
  auto app = std::make_shared<FakeApp>();
  const auto started = std::chrono::steady_clock::now();
  const SignInLink link =
      testing::start_sign_in(app, {.deadline = 200ms, .accept_wait = 100ms, .receive_timeout = 1000ms});

  BrowserConnection browser{link.port};
  ASSERT_TRUE(browser.connected());
  EXPECT_EQ(browser.read_answer(), "");  // dropped without an answer

  const auto events = app->wait_for_events(1, 5s);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1000ms);
  EXPECT_EQ(events[0].payload.dump(), R"({"code":null,"error":"timeout"})");
}

}  // namespace
}  // namespace zorv
