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
      "Content-Length: 479\r\n"
      "Connection: close\r\n"
      "Cache-Control: no-store\r\n"
      "\r\n"
      "<!doctype html><html lang=\"mn\"><head><meta charset=\"utf-8\"><title>Нэвтэрлээ</title>" +
      std::string{STYLE} +
      "</head><body><main><h1>Нэвтэрлээ</h1><p>Launcher руугаа буцна уу. Энэ цонхыг хааж болно.</p>"
      "</main></body></html>";
  EXPECT_EQ(signed_in_response(), expected);
}

TEST(SignInPages, NotFoundAnswerIsTheWholeResponse) {
  const std::string expected =
      "HTTP/1.1 404 Not Found\r\n"
      "Content-Type: text/html; charset=utf-8\r\n"
      "Content-Length: 449\r\n"
      "Connection: close\r\n"
      "Cache-Control: no-store\r\n"
      "\r\n"
      "<!doctype html><html lang=\"mn\"><head><meta charset=\"utf-8\"><title>Олдсонгүй</title>" +
      std::string{STYLE} +
      "</head><body><main><h1>Олдсонгүй</h1><p>Launcher-аас дахин нэвтэрнэ үү.</p></main></body></html>";
  EXPECT_EQ(not_found_response(), expected);
}

}  // namespace
}  // namespace zorv
