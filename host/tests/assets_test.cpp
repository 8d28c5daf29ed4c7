#include "assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "page_files.hpp"

namespace zorv {
namespace {

// A small asset table compressed the way the build's embedder does it.
class AssetTable {
 public:
  void add(std::string key, std::string content) {
    std::string& compressed =
        buffers_.emplace_back(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
    std::size_t size = compressed.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                          reinterpret_cast<const uint8_t*>(content.data()), &size,
                          reinterpret_cast<uint8_t*>(compressed.data()));
    compressed.resize(size);
    const std::string& stored_key = keys_.emplace_back(std::move(key));
    assets_.push_back(
        {stored_key, reinterpret_cast<const unsigned char*>(compressed.data()), size, content.size()});
  }
  std::span<const Asset> span() const { return assets_; }

 private:
  std::deque<std::string> buffers_;
  std::deque<std::string> keys_;
  std::vector<Asset> assets_;
};

AssetTable sample_page() {
  AssetTable t;
  t.add("/index.html", "launcher page");
  t.add("/style.css", "body{}");
  t.add("/app.js", "main()");
  t.add("/locales/mn.json", "{}");
  t.add("/img/logo-skull.png", "png bytes");
  t.add("/help.html", "help page");
  t.add("/guide/index.html", "guide page");
  return t;
}

const std::string POLICY = "default-src 'self'";

TEST(ResolvePage, AnswersFromTheTableByTheFallbackRules) {
  const AssetTable table = sample_page();
  struct Case {
    std::string path;
    std::string body;
    std::string type;
  };
  const std::vector<Case> cases = {
      {"", "launcher page", "text/html"},
      {"/", "launcher page", "text/html"},
      {"/index.html", "launcher page", "text/html"},
      {"/index.html?view=daily#top", "launcher page", "text/html"},
      {"/style.css", "body{}", "text/css"},
      {"/style.css/", "body{}", "text/css"},
      {"/style.css?v=2", "body{}", "text/css"},
      {"/app.js", "main()", "text/javascript"},
      {"/locales/mn.json", "{}", "application/json"},
      {"/img/logo-skull.png", "png bytes", "image/png"},
      {"/%73tyle.css", "body{}", "text/css"},
      {"/img%2Flogo-skull.png", "png bytes", "image/png"},
      {"/help", "help page", "text/html"},
      {"/guide", "guide page", "text/html"},
      {"/guide/", "guide page", "text/html"},
      {"/missing.js", "launcher page", "text/html"},
      {"/../style.css", "launcher page", "text/html"},
      {"/..%2F..%2Fetc%2Fpasswd", "launcher page", "text/html"},
      {"/style.css%00", "launcher page", "text/html"},
      {"/%zz", "launcher page", "text/html"},
      {"/%", "launcher page", "text/html"},
      {"/style.css%2", "launcher page", "text/html"},
      {"//", "launcher page", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("path " + c.path);
    const auto response = resolve_page(c.path, table.span(), POLICY);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->body, c.body);
    EXPECT_EQ(response->content_type, c.type);
    const bool has_policy = !response->headers.empty();
    EXPECT_EQ(has_policy, c.type == "text/html");
    if (has_policy) {
      EXPECT_EQ(response->headers.size(), 1u);
      EXPECT_EQ(response->headers[0].first, "Content-Security-Policy");
      EXPECT_EQ(response->headers[0].second, POLICY);
    }
  }
}

TEST(ResolvePage, FailsOnlyWhenTheLauncherPageItselfIsMissing) {
  AssetTable table;
  table.add("/style.css", "body{}");
  EXPECT_TRUE(resolve_page("/style.css", table.span(), POLICY).has_value());
  EXPECT_FALSE(resolve_page("/", table.span(), POLICY).has_value());
  EXPECT_FALSE(resolve_page("/missing", table.span(), POLICY).has_value());
}

TEST(ResolvePage, RefusesDamagedCompressedData) {
  static const unsigned char garbage[] = {0xff, 0xfe, 0x01, 0x02};
  const std::array<Asset, 1> table{{{"/index.html", garbage, sizeof(garbage), 20}}};
  EXPECT_FALSE(resolve_page("/", table, POLICY).has_value());
}

TEST(EmbeddedPage, HoldsTheKitAndThePageFilesAndEachDecompresses) {
  std::vector<std::string_view> expected = {"/vendor/livekit-client.umd.js"};
  expected.insert(expected.end(), PAGE_FILES.begin(), PAGE_FILES.end());
  ASSERT_EQ(PAGE_ASSETS.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(PAGE_ASSETS[i].key, expected[i]);
    const auto bytes = decompress(PAGE_ASSETS[i]);
    ASSERT_TRUE(bytes.has_value()) << expected[i];
    EXPECT_EQ(bytes->size(), PAGE_ASSETS[i].size);
  }
}

TEST(EmbeddedPage, ServesTheLauncherPageWithItsPolicyAndTheScriptsAsJavaScript) {
  const auto page = resolve_page("/", PAGE_ASSETS, POLICY);
  ASSERT_TRUE(page.has_value());
  EXPECT_NE(page->body.find("<html"), std::string::npos);
  const auto kit = resolve_page("/vendor/livekit-client.umd.js", PAGE_ASSETS, POLICY);
  ASSERT_TRUE(kit.has_value());
  EXPECT_EQ(kit->content_type, "text/javascript");
  EXPECT_NE(kit->body.find("LivekitClient"), std::string::npos);
}

// The path that `reference` names from the page file at `from`, such as "/views/home.js" for
// "./views/home.js" from "/app.js" or "../page.js" from "/views/map.js".
std::string page_path(const std::string& from, std::string reference) {
  std::string dir = from.substr(0, from.rfind('/'));
  if (reference.starts_with('/')) return reference;
  while (true) {
    if (reference.starts_with("./")) {
      reference.erase(0, 2);
    } else if (reference.starts_with("../")) {
      reference.erase(0, 3);
      dir = dir.substr(0, dir.rfind('/'));
    } else {
      return dir + "/" + reference;
    }
  }
}

// A script or module that the page loads but the table lacks would be answered with the page
// itself and leave the window blank: every script of the document and every module that a module
// imports must come from the table as JavaScript.
TEST(EmbeddedPage, ServesEveryScriptAndModuleThePageLoads) {
  const std::regex script_tag(R"re(<script( type="module")? src="([^"]+)")re");
  const std::regex module_import(R"((?:from|import)\s*'([^']+)')");
  // A JSON module (a catalog of texts) is refused unless it comes as JSON.
  const auto served_script = [](const std::string& path) {
    const auto script = resolve_page(path, PAGE_ASSETS, POLICY);
    const std::string type = path.ends_with(".json") ? "application/json" : "text/javascript";
    EXPECT_TRUE(script.has_value() && script->content_type == type) << path << " is not in the table";
    return script.has_value() ? script->body : std::string();
  };
  const auto page = resolve_page("/index.html", PAGE_ASSETS, POLICY);
  ASSERT_TRUE(page.has_value());
  std::vector<std::string> modules;
  for (std::sregex_iterator it(page->body.begin(), page->body.end(), script_tag), end; it != end; ++it) {
    const std::string path = page_path("/index.html", (*it)[2]);
    if ((*it)[1].matched)
      modules.push_back(path);
    else
      served_script(path);
  }
  std::set<std::string> loaded;
  while (!modules.empty()) {
    const std::string path = modules.back();
    modules.pop_back();
    if (!loaded.insert(path).second) continue;
    const std::string body = served_script(path);
    for (std::sregex_iterator it(body.begin(), body.end(), module_import), end; it != end; ++it) {
      modules.push_back(page_path(path, (*it)[1]));
    }
  }
  EXPECT_TRUE(loaded.contains("/app.js"));
  EXPECT_TRUE(loaded.contains("/views/home.js"));
  EXPECT_TRUE(loaded.contains("/voice-core.js"));
  EXPECT_TRUE(loaded.contains("/locales/en.json"));
}

}  // namespace
}  // namespace zorv
