#include "config.hpp"

#include <gtest/gtest.h>

#include "test_system.hpp"
#include "update/update_commands.hpp"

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

TEST(Config, UpdateManifestLivesUnderTheWebsite) {
  EXPECT_FALSE(config::SITE_URL.ends_with('/'));
  const update::UpdaterOptions options = configured_updater_options(testing::test_system());
  EXPECT_EQ(options.endpoint, std::string{config::SITE_URL} + "/download/latest.json");
  EXPECT_EQ(options.install_mode, "passive");
}

}  // namespace
}  // namespace zorv
