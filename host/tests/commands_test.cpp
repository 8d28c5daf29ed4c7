#include "commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "config.hpp"
#include "fake_app.hpp"
#include "replies.hpp"
#include "test_system.hpp"

namespace zorv {
namespace {

using testing::FakeApp;

struct Call {
  bool handled;
  CommandResult result;
};

Call call(const std::shared_ptr<FakeApp>& app, const std::string& name, const nlohmann::json& args) {
  std::promise<CommandResult> answer;
  const bool handled =
      dispatch_command(testing::test_command_context(app), name, args,
                       testing::answer_to([&](CommandResult r) { answer.set_value(std::move(r)); }));
  if (!handled) return {false, failure("")};
  return {true, answer.get_future().get()};
}

CommandResult run(const std::shared_ptr<FakeApp>& app, const std::string& name, const nlohmann::json& args) {
  const Call c = call(app, name, args);
  EXPECT_TRUE(c.handled) << name;
  return c.result;
}

const std::string SITE{config::SITE_URL};

// One context for many calls, on a clock that stands still: every call comes in the same instant.
struct Burst {
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  CommandContext context = [this] {
    CommandContext made = testing::test_command_context(app);
    made.bursts = std::make_shared<PageBursts>([] { return PageBursts::Clock::time_point{}; });
    return made;
  }();

  CommandResult run(const std::string& name, const nlohmann::json& args) {
    std::promise<CommandResult> answer;
    EXPECT_TRUE(dispatch_command(
        context, name, args, testing::answer_to([&](CommandResult r) { answer.set_value(std::move(r)); })));
    return answer.get_future().get();
  }
};

// A page that calls the same command thousands of times at once.
TEST(Bursts, APageCannotFloodTheDesktop) {
  Burst links;
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(links.run("open_link", {{"url", SITE + "/rules"}}).has_value());
  EXPECT_EQ(links.app->opened(), std::vector<std::string>{SITE + "/rules"});
  for (int i = 0; i < 10; ++i) (void)links.run("open_link", {{"url", SITE + "/page" + std::to_string(i)}});
  EXPECT_EQ(links.app->opened().size(), MAX_LINKS_PER_SECOND);
  EXPECT_EQ(links.run("open_link", {{"url", SITE + "/more"}}).error(), "too many links at once");

  Burst notifications;
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 1000; ++i) {
    EXPECT_TRUE(notifications.run("notify", {{"title", "t"}, {"body", std::to_string(i)}}).has_value());
  }
  const std::string noted = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(notifications.app->notifications().size(), MAX_NOTIFICATIONS_PER_MINUTE);
  EXPECT_NE(noted.find("notification dropped"), std::string::npos);

  Burst sign_ins;
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(sign_ins.run("begin_login", {}).has_value());
  EXPECT_EQ(sign_ins.app->opened().size(), 1u);
  EXPECT_EQ(sign_ins.context.sign_in->sign_in_generation.load(), 1u);
}

TEST(Dispatch, DeclinesNamesThatAreNotCommands) {
  auto app = std::make_shared<FakeApp>();
  for (const std::string name : {"SITE_URL", "Open_link", "play ", "", "eval", "open-link"}) {
    EXPECT_FALSE(call(app, name, nlohmann::json::object()).handled) << name;
  }
}

TEST(Dispatch, SiteUrlIsTheBuildTimeBaseUrl) {
  auto app = std::make_shared<FakeApp>();
  const CommandResult r = run(app, "site_url", nlohmann::json::object());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r.value(), SITE);
}

TEST(Dispatch, ArgumentErrorsNameTheArgumentAndTheCommand) {
  auto app = std::make_shared<FakeApp>();
  struct Case {
    std::string command;
    nlohmann::json args;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"open_link", nlohmann::json::object(),
       "invalid args `url` for command `open_link`: missing required key url"},
      {"open_link",
       {{"url", 5}},
       "invalid args `url` for command `open_link`: invalid type: integer `5`, expected a string"},
      {"open_link",
       {{"url", nullptr}},
       "invalid args `url` for command `open_link`: invalid type: null, expected a string"},
      {"open_link", nlohmann::json::array(),
       "invalid args `url` for command `open_link`: missing required key url"},
      {"notify", {{"title", "Hi"}}, "invalid args `body` for command `notify`: missing required key body"},
      {"notify",
       {{"title", true}, {"body", "x"}},
       "invalid args `title` for command `notify`: invalid type: boolean `true`, expected a string"},
      {"play",
       {{"address", 7777}},
       "invalid args `address` for command `play`: invalid type: integer `7777`, expected a string or null"},
      // A long bad value is echoed only in part.
      {"set_ptt_key",
       {{"vk", std::string(20'000'000, 'k')}},  // NOLINT(bugprone-string-constructor): meant this long
       "invalid args `vk` for command `set_ptt_key`: invalid type: string \"" + std::string(40, 'k') +
           "\"…, expected u16"},
      {"set_ptt_key",
       {{"vk", std::string(40, 'k')}},
       "invalid args `vk` for command `set_ptt_key`: invalid type: string \"" + std::string(40, 'k') +
           "\", expected u16"},
      {"set_ptt_key",
       {{"vk", "жжжжжжжжжжжжжжжжжжжжжжжжжжжжжжжжжжжжжжжжжж"}},
       "invalid args `vk` for command `set_ptt_key`: invalid type: string "
       "\"жжжжжжжжжжжжжжжжжжжжжжжжжжжжжжжжжжжжжжжж\"…, expected u16"},
  };
  for (const Case& c : cases) {
    const CommandResult r = run(app, c.command, c.args);
    EXPECT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.failure);
  }
  EXPECT_TRUE(app->opened().empty());
  EXPECT_TRUE(app->notifications().empty());
}

TEST(OpenLink, OpensOnlyWebsitePagesAndDiscordInvites) {
  struct Case {
    std::string url;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {SITE + "/", true},
      {SITE + "/rules", true},
      {SITE + "/updates?x=1#top", true},
      {"https://discord.gg/", true},
      {"https://discord.gg/zorvhold", true},
      {SITE, false},
      {"", false},
      {SITE + ".evil.example/", false},
      {SITE + "evil/", false},
      {"HTTP://LOCALHOST:3262/rules", false},
      {"https://discord.com/channels/1", false},
      {"https://discord.gg.evil.example/x", false},
      {"https://Discord.gg/zorvhold", false},
      {"http://discord.gg/zorvhold", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
  };
  for (const Case& c : cases) {
    auto app = std::make_shared<FakeApp>();
    const CommandResult r = run(app, "open_link", {{"url", c.url}});
    EXPECT_EQ(r.has_value(), c.allowed) << c.url;
    if (c.allowed) {
      EXPECT_EQ(r.value(), nullptr);
      EXPECT_EQ(app->opened(), std::vector<std::string>{c.url});
    } else {
      EXPECT_EQ(r.error(), "link not allowed") << c.url;
      EXPECT_TRUE(app->opened().empty());
    }
  }
}

TEST(OpenLink, RefusesWhiteSpaceAnywhere) {
  const std::vector<std::string> spaces = {"\t",     "\n",     "\v",     "\f",     "\r",     " ",
                                           "\u0085", "\u00a0", "\u1680", "\u2000", "\u2005", "\u200a",
                                           "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
  for (const std::string& space : spaces) {
    for (const std::string& url : {SITE + "/ru" + space + "les", space + SITE + "/", SITE + "/rules" + space,
                                   "https://discord.gg/" + space + "x"}) {
      auto app = std::make_shared<FakeApp>();
      const CommandResult r = run(app, "open_link", {{"url", url}});
      EXPECT_FALSE(r.has_value()) << url;
      EXPECT_EQ(r.error(), "link not allowed");
      EXPECT_TRUE(app->opened().empty());
    }
  }
}

TEST(OpenLink, RefusesHiddenCharacters) {
  const std::vector<std::string> hidden = {
      std::string(1, '\0'),
      "\x01",
      "\x1b",
      "\x7f",
      "\u0080",
      "\u009f",  // controls
      "\u00ad",  // soft hyphen
      "\u061c",
      "\u200e",
      "\u200f",
      "\u202a",
      "\u202e",
      "\u2066",
      "\u2069",  // bidirectional controls
      "\u200b",
      "\u200c",
      "\u200d",
      "\u2060",      // zero-width characters
      "\ufeff",      // byte-order mark
      "\U000e0041",  // tag character
      "\u034f",      // combining grapheme joiner
      "\ufe0f",
      "\U000e0100",  // variation selectors
      "\u3164",
      "\u115f",
      "\uffa0",  // Hangul fillers
      "\u17b4",  // Khmer inherent vowel
      "\u2800",  // blank Braille pattern
  };
  for (const std::string& character : hidden) {
    for (const std::string& url : {SITE + "/ru" + character + "les", SITE + "/rules" + character,
                                   "https://discord.gg/" + character + "x"}) {
      auto app = std::make_shared<FakeApp>();
      const CommandResult r = run(app, "open_link", {{"url", url}});
      EXPECT_FALSE(r.has_value()) << nlohmann::json(url).dump();
      EXPECT_EQ(r.error(), "link not allowed");
      EXPECT_TRUE(app->opened().empty());
    }
  }
  // Visible letters of any script still pass.
  auto app = std::make_shared<FakeApp>();
  EXPECT_TRUE(run(app, "open_link", {{"url", SITE + "/мэдээ/🦖"}}).has_value());
}

TEST(OpenLink, ReportsTheOpenersError) {
  auto app = std::make_shared<FakeApp>();
  app->open_error = "no handler for https";
  const CommandResult r = run(app, "open_link", {{"url", SITE + "/rules"}});
  EXPECT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "no handler for https");
}

TEST(Play, OpensTheSameSteamUrlWhateverTheAddress) {
  for (const nlohmann::json& args : std::vector<nlohmann::json>{{{"address", "203.0.113.24:7777"}},
                                                                {{"address", nullptr}},
                                                                nlohmann::json::object(),
                                                                {{"address", ""}},
                                                                {{"address", "not an address; rm -rf /"}}}) {
    auto app = std::make_shared<FakeApp>();
    const CommandResult r = run(app, "play", args);
    EXPECT_TRUE(r.has_value()) << args.dump();
    EXPECT_EQ(app->opened(), std::vector<std::string>{"steam://rungameid/376210"});
  }
  auto app = std::make_shared<FakeApp>();
  app->open_error = "Steam is not installed";
  EXPECT_EQ(run(app, "play", {{"address", nullptr}}).error(), "Steam is not installed");
}

TEST(Notify, CutsTitleAndBodyByCharacters) {
  auto app = std::make_shared<FakeApp>();
  std::string title;
  for (int i = 0; i < 100; ++i) title += i % 2 ? "ж" : "🦖";  // Cyrillic and outside the BMP
  const std::string body(250, 'b');
  ASSERT_TRUE(run(app, "notify", {{"title", title}, {"body", body}}).has_value());
  ASSERT_TRUE(run(app, "notify", {{"title", ""}, {"body", "short"}}).has_value());
  const auto shown = app->notifications();
  ASSERT_EQ(shown.size(), 2u);
  std::string expected_title;
  for (int i = 0; i < 80; ++i) expected_title += i % 2 ? "ж" : "🦖";
  EXPECT_EQ(shown[0].title, expected_title);
  EXPECT_EQ(shown[0].body, std::string(200, 'b'));
  EXPECT_EQ(shown[1].title, "");
  EXPECT_EQ(shown[1].body, "short");
}

TEST(Notify, FailsOnlyWhenTheServiceRefuses) {
  auto app = std::make_shared<FakeApp>();
  app->notify_error = "no notification service";
  const CommandResult r = run(app, "notify", {{"title", "t"}, {"body", "b"}});
  EXPECT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "no notification service");
}

}  // namespace
}  // namespace zorv
