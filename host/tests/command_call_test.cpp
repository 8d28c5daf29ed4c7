#include "command_call.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zorv {
namespace {

std::string nested(std::size_t depth) {
  return R"({"name":"notify","args":{"title":)" + std::string(depth, '[') + std::string(depth, ']') + "}}";
}

TEST(CommandCall, ReadsTheNameAndTheArguments) {
  const auto call = parse_command_call(R"({"name":"open_link","args":{"url":"https://x/"}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "open_link");
  EXPECT_EQ(call->args, (nlohmann::json{{"url", "https://x/"}}));

  const auto bare = parse_command_call(R"({"name":"site_url"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->args, nlohmann::json::object());
}

TEST(CommandCall, RefusesWhatIsNoCall) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"not JSON", "{name"},
      {"an array", R"(["site_url"])"},
      {"no name", R"({"args":{}})"},
      {"a name that is no text", R"({"name":5})"},
      {"nested beyond the limit", nested(MAX_COMMAND_CALL_DEPTH - 1)},
      {"nested 100,000 deep", nested(100'000)},
      {"over the size limit", R"({"name":"notify","args":{"title":")" +
                                  std::string(MAX_COMMAND_CALL_BYTES, 't') + R"(","body":""}})"},
  };
  for (const Case& c : cases) EXPECT_FALSE(parse_command_call(c.text)) << c.name;
}

TEST(CommandCall, TakesCallsUpToTheLimits) {
  EXPECT_TRUE(parse_command_call(nested(MAX_COMMAND_CALL_DEPTH - 2)));
  // Brackets inside texts are no nesting.
  EXPECT_TRUE(parse_command_call(R"({"name":"notify","args":{"title":")" + std::string(1000, '[') +
                                 R"(\"{","body":"]"}})"));
  const std::string filler(MAX_COMMAND_CALL_BYTES - 100, 'b');
  EXPECT_TRUE(parse_command_call(R"({"name":"notify","args":{"title":"","body":")" + filler + R"("}})"));
}

TEST(CommandCall, RoutesACallAndAnswersWhatTheHandlerCannotTake) {
  struct Case {
    std::string text;
    std::string handled;  // the name the handler got, if any
    OutJson reply;        // {"value": ...} or {"failure": "..."}
  };
  const Case cases[] = {
      {R"({"name":"echo","args":{"a":1}})", "echo", {{"value", {{"a", 1}}}}},
      {R"({"name":"nope"})", "nope", {{"failure", "Command nope not found"}}},
      {R"({"args":{}})", "", {{"failure", "malformed command call"}}},
      {"", "", {{"failure", "malformed command call"}}},
  };
  for (const Case& c : cases) {
    std::string handled;
    std::vector<OutJson> replies;
    route_command_call(
        c.text,
        [&](const std::string& name, const nlohmann::json& args, Reply reply) {
          handled = name;
          if (name != "echo") return false;
          reply(OutJson(args));
          return true;
        },
        [&](CommandResult result) {
          replies.push_back(result ? OutJson{{"value", *result}} : OutJson{{"failure", result.error()}});
        });
    EXPECT_EQ(handled, c.handled) << c.text;
    ASSERT_EQ(replies.size(), 1u) << c.text;
    EXPECT_EQ(replies[0], c.reply) << c.text;
  }
}

}  // namespace
}  // namespace zorv
