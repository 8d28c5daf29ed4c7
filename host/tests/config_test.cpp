#include "config.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace zorv {
namespace {

TEST(Config, PolicyHasItsFiveDirectivesInOrder) {
  EXPECT_EQ(config::content_security_policy("http://localhost:3262"),
            "default-src 'self'; "
            "img-src 'self' data: https: http://localhost:3262; "
            "style-src 'self'; "
            "script-src 'self'; "
            "connect-src 'self' http://localhost:3262 ws://127.0.0.1:7880 https: wss:");
}

TEST(Config, PolicyNamesTheDevelopmentWebsiteOfTheBuild) {
  const std::string policy = config::content_security_policy("http://localhost:4100");
  EXPECT_NE(policy.find("img-src 'self' data: https: http://localhost:4100;"), std::string::npos) << policy;
  EXPECT_NE(policy.find("connect-src 'self' http://localhost:4100 ws://"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("3262"), std::string::npos) << policy;
  // A developer build's development website is the website it is built for.
  if (!build::RELEASE) {
    EXPECT_EQ(config::DEVELOPMENT_SITE, config::SITE_URL);
  }
}

// A release build names no development website and no voice server on this machine: its page
// reaches only https (its own website) and the voice server the website names (wss:).
TEST(Config, ReleasePolicyNamesNoLocalAddress) {
  EXPECT_EQ(config::content_security_policy(""),
            "default-src 'self'; "
            "img-src 'self' data: https:; "
            "style-src 'self'; "
            "script-src 'self'; "
            "connect-src 'self' https: wss:");
  if (build::RELEASE) {
    EXPECT_EQ(config::DEVELOPMENT_SITE, "");
    EXPECT_EQ(config::content_security_policy().find("http:"), std::string::npos);
  }
}

TEST(Config, IdentityAndWindow) {
  EXPECT_EQ(config::PRODUCT_NAME, "ZORV HOLD");
  EXPECT_EQ(config::APP_ID, "mn.zorvhold.launcher");
  EXPECT_EQ(config::PACKAGE_NAME, "zorv-launcher");
  EXPECT_EQ(config::MAIN_WINDOW.title, "ZORV HOLD");
  EXPECT_EQ(config::MAIN_WINDOW.width, 1100);
  EXPECT_EQ(config::MAIN_WINDOW.height, 700);
  EXPECT_EQ(config::MAIN_WINDOW.min_width, 900);
  EXPECT_EQ(config::MAIN_WINDOW.min_height, 600);
}

TEST(Config, PageAddressesAreThoseUnderThePagesOriginAndTheirPathIsWhatFollowsIt) {
  const std::string origin{config::PAGE_ORIGIN};
  const std::pair<std::string, std::optional<std::string_view>> cases[] = {
      {origin + "/", "/"},
      {origin + "/index.html?view=shop#top", "/index.html?view=shop#top"},
      {std::string{config::START_PAGE}, "/index.html"},
      {origin, std::nullopt},
      {origin + ".example.com/index.html", std::nullopt},
      {origin + ":8080/index.html", std::nullopt},
      {"https://example.com" + origin + "/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [uri, path] : cases) {
    EXPECT_EQ(config::page_path(uri), path) << uri;
    EXPECT_EQ(config::is_page_address(uri), path.has_value()) << uri;
  }
}

}  // namespace
}  // namespace zorv
