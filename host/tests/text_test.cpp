#include "text.hpp"

#include <gtest/gtest.h>

namespace zorv::text {
namespace {

TEST(Utf8, ValidityFollowsTheEncodingRules) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"GET /callback?code=a HTTP/1.1\r\n", true},
      {"Нэвтэрлээ 🦖", true},
      {"\xc3\x28", false},          // broken continuation
      {"\xc0\xaf", false},          // overlong "/"
      {"\xe0\x80\xaf", false},      // overlong "/"
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xf0\x9f\xa6", false},      // cut short
      {"\xff", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, FirstCodePointsCountsCharactersNotBytes) {
  EXPECT_EQ(first_code_points("Сайн уу", 4), "Сайн");
  EXPECT_EQ(first_code_points("🦖🦕🦖", 2), "🦖🦕");
  EXPECT_EQ(first_code_points("abc", 10), "abc");
  EXPECT_EQ(first_code_points("abc", 0), "");
}

TEST(Utf8, SplitsAtRunsOfUnicodeWhiteSpace) {
  EXPECT_EQ(split_unicode_space("  GET\u3000/callback?x=1 \u00a0HTTP/1.1\r\n"),
            (std::vector<std::string_view>{"GET", "/callback?x=1", "HTTP/1.1"}));
  EXPECT_TRUE(split_unicode_space(" \r\n").empty());
}

}  // namespace
}  // namespace zorv::text
