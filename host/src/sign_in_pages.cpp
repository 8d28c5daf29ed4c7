#include "sign_in_pages.hpp"

#include <string_view>

namespace zorv {
namespace {

constexpr std::string_view PAGE_STYLE =
    "body{margin:0;height:100vh;display:grid;place-items:center;background:#070c09;color:#efe8d6;"
    "font:16px 'Segoe UI',sans-serif}"
    "main{max-width:28rem;padding:2rem;border:1px solid #e2a94f55}"
    "h1{color:#f2bb67;font-size:1.4rem}";

// One answer page's words: the Mongolian heading and line, and the same in English for a player
// whose browser or reading is English. The document is Mongolian; the English paragraph says so.
struct PageWords {
  std::string_view heading;
  std::string_view text;
  std::string_view english_heading;
  std::string_view english_text;
};

constexpr PageWords SIGNED_IN_WORDS{"Нэвтэрлээ", "Launcher руугаа буцна уу. Энэ цонхыг хааж болно.",
                                    "Signed in", "Go back to the launcher. You can close this window."};
constexpr PageWords NOT_FOUND_WORDS{"Олдсонгүй", "Launcher-аас дахин нэвтэрнэ үү.", "Not found",
                                    "Sign in again from the launcher."};

std::string page(const PageWords& words) {
  std::string html;
  html.append("<!doctype html><html lang=\"mn\"><head><meta charset=\"utf-8\"><title>")
      .append(words.heading)
      .append(" · ")
      .append(words.english_heading)
      .append("</title><style>")
      .append(PAGE_STYLE)
      .append("</style></head><body><main><h1>")
      .append(words.heading)
      .append("</h1><p>")
      .append(words.text)
      .append("</p><p lang=\"en\">")
      .append(words.english_heading)
      .append(". ")
      .append(words.english_text)
      .append("</p></main></body></html>");
  return html;
}

std::string response(std::string_view status, const PageWords& words) {
  const std::string body = page(words);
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
  static const std::string& answer = *new std::string(response("200 OK", SIGNED_IN_WORDS));
  return answer;
}

const std::string& not_found_response() {
  static const std::string& answer = *new std::string(response("404 Not Found", NOT_FOUND_WORDS));
  return answer;
}

}  // namespace zorv
