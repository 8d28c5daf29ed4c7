#include <gtest/gtest.h>

#include <string>

#include "config.hpp"
#include "test_system.hpp"
#include "update/update_commands.hpp"
#include "update/updater.hpp"
#include "update_fixture.hpp"

namespace zorv {
namespace {

using nlohmann::json;
using testing::Route;
using testing::WebsiteDouble;

const std::string MANIFEST{testing::MANIFEST_PATH};

json entry(const std::string& url) {
  return {{"url", url}, {"signature", "c2lnbmF0dXJl"}};
}

std::string manifest(const std::string& version,
                     const json& platforms = {{"linux-x86_64", entry("http://x/p")}}) {
  return json{{"version", version}, {"pub_date", "2025-01-02T03:04:05Z"}, {"platforms", platforms}}.dump();
}

std::string with_notes(const std::string& version, const json& notes) {
  json m = json::parse(manifest(version));
  m["notes"] = notes;
  return m.dump();
}

update::UpdaterOptions options_for(const WebsiteDouble& site) {
  return testing::updater_options(site, "", "/nonexistent", nullptr);
}

struct CheckCase {
  std::string name;
  Route answer;
  OutJson expected;          // the value check_update resolves with (member order counts)
  std::string failure_part;  // otherwise a part of the text it rejects with
};

TEST(CheckUpdate, TheManifestLivesUnderTheWebsite) {
  EXPECT_FALSE(config::SITE_URL.ends_with('/'));
  const update::UpdaterOptions options =
      configured_updater_options(testing::test_system(), std::make_shared<update::Attempts>(), nullptr);
  EXPECT_EQ(options.endpoint, std::string{config::SITE_URL} + "/download/latest.json");
  EXPECT_EQ(options.install_mode, "passive");
}

TEST(CheckUpdate, AnswersFromTheManifest) {
  const json windows_only = {{"windows-x86_64", entry("http://x/w")}};
  const std::string oversized =
      json{{"version", "9.0.0"}, {"pad", std::string(std::size_t{1100} * 1024, 'x')}}.dump();
  const std::vector<CheckCase> cases{
      {"same version", {200, manifest("0.4.9")}, nullptr, ""},
      {"older version", {200, manifest("0.4.8")}, nullptr, ""},
      {"older, with no entry for this target", {200, manifest("0.3.0", windows_only)}, nullptr, ""},
      {"same version, other build metadata", {200, manifest("0.4.9+other")}, nullptr, ""},
      {"pre-release of the running version", {200, manifest("0.4.9-rc.1")}, nullptr, ""},
      {"no content", {204, ""}, nullptr, ""},
      {"newer, with notes",
       {200, with_notes("0.4.10", "Faster start")},
       {{"version", "0.4.10"}, {"notes", "Faster start"}},
       ""},
      {"newer, without notes",
       {200, manifest("0.5.0-beta.1")},
       {{"version", "0.5.0-beta.1"}, {"notes", nullptr}},
       ""},
      {"newer, notes null",
       {200, with_notes("1.0.0", nullptr)},
       {{"version", "1.0.0"}, {"notes", nullptr}},
       ""},
      {"any 2xx carries the manifest",
       {203, manifest("0.5.0")},
       {{"version", "0.5.0"}, {"notes", nullptr}},
       ""},
      {"not found", {404, "{}"}, nullptr, "status 404"},
      {"server error", {500, manifest("0.5.0")}, nullptr, "status 500"},
      {"not JSON", {200, "<html>"}, nullptr, "not valid JSON"},
      {"empty body", {200, ""}, nullptr, "not valid JSON"},
      {"not an object", {200, "[]"}, nullptr, "not a JSON object"},
      {"no version", {200, R"({"platforms":{}})"}, nullptr, "no `version`"},
      {"version not text", {200, R"({"version":5,"platforms":{}})"}, nullptr, "`version` is not a text"},
      {"version not semantic", {200, manifest("v0.5.0")}, nullptr, "not a semantic version"},
      {"notes not text", {200, with_notes("0.5.0", 3)}, nullptr, "`notes` is not a text"},
      {"no platforms", {200, R"({"version":"0.5.0"})"}, nullptr, "no `platforms`"},
      {"entry without url",
       {200, manifest("0.3.0", {{"windows-x86_64", {{"signature", "s"}}}})},
       nullptr,
       "no `url`"},
      {"entry without signature",
       {200, manifest("0.3.0", {{"linux-x86_64", {{"url", "u"}}}})},
       nullptr,
       "no `signature`"},
      {"newer, with no entry for this target",
       {200, manifest("0.5.0", windows_only)},
       nullptr,
       "no package for linux-x86_64"},
      {"newer, with only another kind's entry",
       {200, manifest("0.5.0", {{"linux-x86_64-deb", entry("u")}})},
       nullptr,
       "no package for linux-x86_64"},
      {"manifest over the size limit", {200, oversized}, nullptr, "larger than"},
  };
  for (const CheckCase& c : cases) {
    WebsiteDouble site;
    site.serve(MANIFEST, c.answer);
    const CommandResult result = check_update_with(options_for(site));
    if (c.failure_part.empty()) {
      EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error();
      EXPECT_EQ(result.value(), c.expected) << c.name;
    } else {
      EXPECT_FALSE(result.has_value()) << c.name;
      EXPECT_NE(result.error().find(c.failure_part), std::string::npos) << c.name << ": " << result.error();
    }
  }
}

TEST(CheckUpdate, AsksForJsonAtTheEndpoint) {
  WebsiteDouble site;
  site.serve(MANIFEST, {200, manifest("0.5.0")});
  EXPECT_TRUE(check_update_with(options_for(site)).has_value());
  EXPECT_EQ(site.requests(MANIFEST), 1);
  EXPECT_EQ(site.accept_header(MANIFEST), "application/json");
}

TEST(CheckUpdate, PrefersTheEntryOfThisInstallerKind) {
  struct Case {
    json platforms;
    std::string url;
  };
  const std::vector<Case> cases{
      {{{"linux-x86_64", entry("http://x/plain")}, {"linux-x86_64-makeself", entry("http://x/makeself")}},
       "http://x/makeself"},
      {{{"linux-x86_64-makeself", entry("http://x/makeself")}}, "http://x/makeself"},
      {{{"linux-x86_64", entry("http://x/plain")}, {"linux-x86_64-deb", entry("http://x/deb")}},
       "http://x/plain"},
  };
  for (const Case& c : cases) {
    WebsiteDouble site;
    site.serve(MANIFEST, {200, manifest("0.5.0", c.platforms)});
    const auto update = update::Updater{options_for(site)}.check();
    ASSERT_TRUE(update && *update) << c.platforms;
    EXPECT_EQ((*update)->entry.url, c.url) << c.platforms;
  }
}

TEST(CheckUpdate, FailsWhenTheWebsiteCannotBeReached) {
  std::string endpoint;
  {
    WebsiteDouble gone;
    endpoint = gone.url(MANIFEST);
  }
  WebsiteDouble site;
  update::UpdaterOptions options = options_for(site);
  options.endpoint = endpoint;
  const CommandResult result = check_update_with(options);
  EXPECT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("failed"), std::string::npos) << result.error();
}

TEST(CheckUpdate, ReleaseBuildsRefusePlainHttp) {
  WebsiteDouble site;
  site.serve(MANIFEST, {200, manifest("0.5.0")});
  update::UpdaterOptions options = options_for(site);
  options.https_only = true;
  const CommandResult result = check_update_with(options);
  EXPECT_FALSE(result.has_value());
  EXPECT_EQ(site.requests(MANIFEST), 0);
}

TEST(CheckUpdate, FailsWhenTheRunningVersionIsNotSemantic) {
  WebsiteDouble site;
  site.serve(MANIFEST, {200, manifest("0.5.0")});
  update::UpdaterOptions options = options_for(site);
  options.current_version = "0.4";
  EXPECT_FALSE(check_update_with(options).has_value());
}

}  // namespace
}  // namespace zorv
