#include "page_request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorv {
namespace {

const std::string ORIGIN = "https://zorv.localhost";

// A resolver that records what it was asked and answers the launcher page with a policy, a
// script without one.
struct RecordingResolver {
  std::vector<std::string> asked;
  platform::PageResolver resolver() {
    return [this](const std::string& path) -> std::optional<platform::PageResponse> {
      asked.push_back(path);
      if (path.starts_with("/app.js")) return platform::PageResponse{"text/javascript", "main()", {}};
      return platform::PageResponse{
          "text/html", "<p>page</p>", {{"Content-Security-Policy", "default-src 'self'"}}};
    };
  }
};

TEST(ServePageRequest, AnswersThePageWithItsHeadersAsCrlfLines) {
  RecordingResolver pages;
  const auto page = serve_page_request(ORIGIN + "/index.html?view=shop#top", ORIGIN, pages.resolver());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->reason, "OK");
  EXPECT_EQ(page->headers, "Content-Type: text/html\r\nContent-Security-Policy: default-src 'self'");
  EXPECT_EQ(page->body, "<p>page</p>");

  const auto script = serve_page_request(ORIGIN + "/app.js", ORIGIN, pages.resolver());
  ASSERT_TRUE(script);
  EXPECT_EQ(script->headers, "Content-Type: text/javascript");
  EXPECT_EQ(script->body, "main()");
  // The resolver gets the path with its query and fragment.
  EXPECT_EQ(pages.asked, (std::vector<std::string>{"/index.html?view=shop#top", "/app.js"}));
}

TEST(ServePageRequest, LeavesAddressesOutsideTheOriginAlone) {
  RecordingResolver pages;
  for (const std::string& uri :
       {ORIGIN, ORIGIN + ".example.com/index.html", ORIGIN + ":8080/index.html",
        std::string{"http://zorv.localhost/"}, std::string{"https://example.com/"}}) {
    EXPECT_FALSE(serve_page_request(uri, ORIGIN, pages.resolver())) << uri;
  }
  EXPECT_TRUE(pages.asked.empty());
}

TEST(ServePageRequest, AnswersNotFoundWhenEvenThePageIsMissing) {
  const platform::PageResolver nothing = [](const std::string&) { return std::nullopt; };
  const auto served = serve_page_request(ORIGIN + "/index.html", ORIGIN, nothing);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 404);
  EXPECT_EQ(served->reason, "Not Found");
  EXPECT_EQ(served->headers, "Content-Type: text/plain");
}

}  // namespace
}  // namespace zorv
