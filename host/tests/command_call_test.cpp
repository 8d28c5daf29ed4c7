#include "bridge/command_call.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zorv
