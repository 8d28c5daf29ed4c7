#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.hpp"
#include "fake_app.hpp"
#include "ptt.hpp"
#include "replies.hpp"
#include "test_system.hpp"

namespace zorv {
namespace {

const CommandContext& command_context() {
  static const CommandContext context = testing::test_command_context(std::make_shared<testing::FakeApp>());
  return context;
}

std::atomic<std::uint16_t>& watched_vk() {
  return command_context().push_to_talk->watched_vk;
}

// Calls set_ptt_key through the dispatcher with the argument object written as JSON text, as
// the page sends it.
CommandResult set_key(const std::string& args_json) {
  std::optional<CommandResult> answer;
  const bool handled = dispatch_command(command_context(), "set_ptt_key", nlohmann::json::parse(args_json),
                                        testing::answer_to([&](CommandResult r) { answer = std::move(r); }));
  EXPECT_TRUE(handled);
  EXPECT_TRUE(answer.has_value()) << "set_ptt_key answers at once";
  return answer.value_or(failure("no answer"));
}

class SetPttKey : public ::testing::Test {
 protected:
  void SetUp() override { watched_vk() = 0; }
  void TearDown() override { watched_vk() = 0; }
};

TEST_F(SetPttKey, WatchesEachAllowedKeyAndZeroStopsWatching) {
  for (const std::uint16_t vk : std::initializer_list<std::uint16_t>{5, 6, 86, 66, 20, 164, 0}) {
    const CommandResult r = set_key(R"({"vk": )" + std::to_string(vk) + "}");
    EXPECT_TRUE(r.has_value()) << vk << ": " << r.error();
    EXPECT_EQ(r.value(), nullptr) << vk;
    EXPECT_EQ(watched_vk().load(), vk);
  }
}

TEST_F(SetPttKey, RefusesOtherKeysAndKeepsTheWatchedOne) {
  ASSERT_TRUE(set_key(R"({"vk": 86})").has_value());
  // 65 is A, 1 the left mouse button, 165 right Alt: real keys, but not offered by the page.
  for (const std::uint16_t vk : std::initializer_list<std::uint16_t>{65, 1, 4, 7, 165, 65535}) {
    const CommandResult r = set_key(R"({"vk": )" + std::to_string(vk) + "}");
    EXPECT_FALSE(r.has_value()) << vk;
    EXPECT_EQ(r.error(), "key not allowed") << vk;
    EXPECT_EQ(watched_vk().load(), 86) << vk;
  }
}

TEST_F(SetPttKey, UnreadableKeyFailsWithTheArgumentErrorAndChangesNothing) {
  ASSERT_TRUE(set_key(R"({"vk": 164})").has_value());
  const std::string prefix = "invalid args `vk` for command `set_ptt_key`: ";
  struct Case {
    std::string args;
    std::string description;
  };
  const std::vector<Case> cases = {
      {R"({})", "missing required key vk"},
      {R"({"key": 86})", "missing required key vk"},
      {R"({"vk": -1})", "invalid value: integer `-1`, expected u16"},
      {R"({"vk": 1.5})", "invalid type: floating point `1.5`, expected u16"},
      {R"({"vk": 1e3})", "invalid type: floating point `1000.0`, expected u16"},
      {R"({"vk": 70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"vk": 65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"vk": "86"})", R"(invalid type: string "86", expected u16)"},
      {R"({"vk": null})", "invalid type: null, expected u16"},
      {R"({"vk": true})", "invalid type: boolean `true`, expected u16"},
  };
  for (const Case& c : cases) {
    const CommandResult r = set_key(c.args);
    EXPECT_FALSE(r.has_value()) << c.args;
    EXPECT_EQ(r.error(), prefix + c.description) << c.args;
    EXPECT_EQ(watched_vk().load(), 164) << c.args;
  }
}

}  // namespace
}  // namespace zorv
