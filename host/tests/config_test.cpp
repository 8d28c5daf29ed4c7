#include "config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace zorv {
namespace {

TEST(Config, PolicyHasItsFiveDirectivesInOrder) {
  EXPECT_EQ(config::content_security_policy(),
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

TEST(Config, PageAddressesAreThoseUnderThePagesOrigin) {
  const std::string origin{config::PAGE_ORIGIN};
  const std::pair<std::string, bool> cases[] = {
      {origin + "/", true},
      {origin + "/index.html?view=shop#top", true},
      {std::string{config::START_PAGE}, true},
      {origin, false},
      {origin + ".example.com/index.html", false},
      {origin + ":8080/index.html", false},
      {"https://example.com" + origin + "/", false},
      {"", false},
  };
  for (const auto& [uri, ours] : cases) EXPECT_EQ(config::is_page_address(uri), ours) << uri;
}

}  // namespace
}  // namespace zorv
