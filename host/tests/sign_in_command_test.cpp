// begin_login: the link it opens, the attempt counter, and what a failure of the browser leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "commands.hpp"
#include "replies.hpp"
#include "sign_in.hpp"
#include "sign_in_pages.hpp"
#include "sign_in_test_client.hpp"

namespace zorv {
namespace {

using namespace std::chrono_literals;
using testing::BrowserConnection;
using testing::FakeApp;
using testing::SignInLink;

constexpr SignInTimings SHORT{.deadline = 500ms, .accept_wait = 100ms, .request_time = 1000ms};

// A desktop whose browser cannot be started, but that remembers what it was asked to open.
class NoBrowserApp : public FakeApp {
 public:
  Result<> open_url(const std::string& url) override {
    asked.push_back(url);
    return failure("no browser");
  }
  std::vector<std::string> asked;
};

TEST(BeginLogin, OpensAFreshLinkAndCountsEachAttempt) {
  auto app = std::make_shared<FakeApp>();
  auto sign_in = testing::make_sign_in();
  const std::uint64_t before = sign_in->sign_in_generation.load();
  const SignInLink first = testing::start_sign_in(*sign_in, app, SHORT);
  EXPECT_EQ(sign_in->sign_in_generation.load(), before + 1);
  const SignInLink second = testing::start_sign_in(*sign_in, app, SHORT);
  EXPECT_EQ(sign_in->sign_in_generation.load(), before + 2);

  ASSERT_EQ(app->opened().size(), 2u);
  for (const std::string& url : app->opened()) EXPECT_TRUE(testing::parse_sign_in_link(url)) << url;
  EXPECT_NE(first.state, second.state);
  EXPECT_NE(first.challenge, second.challenge);
  EXPECT_NE(first.port, second.port);  // both listeners run side by side

  // Only the latest attempt reports, once its deadline passes.
  const auto events = app->wait_for_events(1, 5s);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "login-result");
  EXPECT_EQ(events[0].payload.dump(), R"({"code":null,"error":"timeout"})");
}

TEST(BeginLogin, BrowserFailureRejectsClosesTheSocketAndSilencesOlderAttempts) {
  auto app = std::make_shared<FakeApp>();
  auto sign_in = testing::make_sign_in();
  const SignInLink older = testing::start_sign_in(*sign_in, app, SHORT);

  auto no_browser = std::make_shared<NoBrowserApp>();
  const std::uint64_t before = sign_in->sign_in_generation.load();
  const CommandResult result = sign_in->begin_login(no_browser, SHORT);
  EXPECT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "no browser");
  EXPECT_EQ(sign_in->sign_in_generation.load(), before + 1);

  ASSERT_EQ(no_browser->asked.size(), 1u);
  const std::optional<SignInLink> refused = testing::parse_sign_in_link(no_browser->asked[0]);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(BrowserConnection{refused->port}.connected());

  // The older listener still answers its browser, but no longer speaks to the page.
  EXPECT_EQ(testing::exchange(older.port, "GET /callback?code=old&state=" + older.state + " HTTP/1.1\r\n"),
            signed_in_response());
  EXPECT_TRUE(app->wait_for_events(1, 300ms).empty());
}

TEST(BeginLogin, IsReachedFromThePageByName) {
  auto app = std::make_shared<FakeApp>();
  // Answered from the thread that opens URLs.
  std::promise<CommandResult> answer;
  std::future<CommandResult> replied = answer.get_future();
  ASSERT_TRUE(dispatch_command(
      testing::test_command_context(app), "begin_login", nlohmann::json::object(),
      testing::answer_to([&](CommandResult result) { answer.set_value(std::move(result)); })));
  ASSERT_EQ(replied.wait_for(5s), std::future_status::ready);
  const CommandResult reply = replied.get();
  EXPECT_TRUE(reply.has_value()) << reply.error();
  EXPECT_TRUE(reply.value().is_null());

  ASSERT_EQ(app->opened().size(), 1u);
  const std::optional<SignInLink> link = testing::parse_sign_in_link(app->opened()[0]);
  ASSERT_TRUE(link) << app->opened()[0];
  EXPECT_EQ(testing::exchange(link->port, "GET /callback?code=c&state=" + link->state + " HTTP/1.1\r\n"),
            signed_in_response());
  const auto events = app->wait_for_events(1, 5s);
  ASSERT_EQ(events.size(), 1u);
  testing::expect_signed_in(events[0].payload, "c", *link);
}

TEST(LoginResult, IsCompactJsonWithCodeFirst) {
  EXPECT_EQ(LoginResult::signed_in("abc", "xyz").to_json().dump(),
            R"({"code":"abc","error":null,"code_verifier":"xyz"})");
  EXPECT_EQ(LoginResult::failed("timeout").to_json().dump(), R"({"code":null,"error":"timeout"})");
}

}  // namespace
}  // namespace zorv
