#include "sign_in_pages.hpp"

#include <string_view>

namespace zorv {
namespace {

constexpr std::string_view PAGE_STYLE =
    "body{margin:0;height:100vh;display:grid;place-items:center;background:#070c09;color:#efe8d6;"
    "font:16px 'Segoe UI',sans-serif}"
    "main{max-width:28rem;padding:2rem;border:1px solid #e2a94f55}"
    "h1{color:#f2bb67;font-size:1.4rem}";

std::string page(std::string_view heading, std::string_view text) {
  std::string html;
  html.append("<!doctype html><html lang=\"mn\"><head><meta charset=\"utf-8\"><title>")
      .append(heading)
      .append("</title><style>")
      .append(PAGE_STYLE)
      .append("</style></head><body><main><h1>")
      .append(heading)
      .append("</h1><p>")
      .append(text)
      .append("</p></main></body></html>");
  return html;
}

std::string response(std::string_view status, std::string_view heading, std::string_view text) {
  const std::string body = page(heading, text);
  std::string answer;
  answer.append("HTTP/1.1 ")
      .append(status)
      .append("\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ")
      .append(std::to_string(body.size()))
      .append("\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n")
      .append(body);
  return answer;
}

}  // namespace

// The answers are never destroyed: a listener's thread may still be answering a connection while
// the program ends and its static objects go.
const std::string& signed_in_response() {
  static const std::string& answer =
      *new std::string(response("200 OK", "Нэвтэрлээ", "Launcher руугаа буцна уу. Энэ цонхыг хааж болно."));
  return answer;
}

const std::string& not_found_response() {
  static const std::string& answer =
      *new std::string(response("404 Not Found", "Олдсонгүй", "Launcher-аас дахин нэвтэрнэ үү."));
  return answer;
}

}  // namespace zorv
