#include "sign_in_pages.hpp"

#include <gtest/gtest.h>

namespace zorv {
namespace {

constexpr std::string_view STYLE =
    "<style>body{margin:0;height:100vh;display:grid;place-items:center;background:#070c09;color:#efe8d6;"
    "font:16px 'Segoe UI',sans-serif}main{max-width:28rem;padding:2rem;border:1px solid #e2a94f55}"
    "h1{color:#f2bb67;font-size:1.4rem}</style>";

TEST(SignInPages, SignedInAnswerIsTheWholeResponse) {
  const std::string expected =
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: text/html; charset=utf-8\r\n"
      "Content-Length: 571\r\n"
      "Connection: close\r\n"
      "Cache-Control: no-store\r\n"
      "\r\n"
      "<!doctype html><html lang=\"mn\"><head><meta charset=\"utf-8\"><title>Нэвтэрлээ · Signed in</title>" +
      std::string{STYLE} +
      "</head><body><main><h1>Нэвтэрлээ</h1><p>Launcher руугаа буцна уу. Энэ цонхыг хааж болно.</p>"
      "<p lang=\"en\">Signed in. Go back to the launcher. You can close this "
      "window.</p></main></body></html>";
  EXPECT_EQ(signed_in_response(), expected);
}

TEST(SignInPages, NotFoundAnswerIsTheWholeResponse) {
  const std::string expected =
      "HTTP/1.1 404 Not Found\r\n"
      "Content-Type: text/html; charset=utf-8\r\n"
      "Content-Length: 522\r\n"
      "Connection: close\r\n"
      "Cache-Control: no-store\r\n"
      "\r\n"
      "<!doctype html><html lang=\"mn\"><head><meta charset=\"utf-8\"><title>Олдсонгүй · Not found</title>" +
      std::string{STYLE} +
      "</head><body><main><h1>Олдсонгүй</h1><p>Launcher-аас дахин нэвтэрнэ үү.</p>"
      "<p lang=\"en\">Not found. Sign in again from the launcher.</p></main></body></html>";
  EXPECT_EQ(not_found_response(), expected);
}

}  // namespace
}  // namespace zorv
