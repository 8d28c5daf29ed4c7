#include "command_routing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zorv {
namespace {

TEST(CommandRouting, HandsOnACallAndAnswersWhatTheHandlerCannotTake) {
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
