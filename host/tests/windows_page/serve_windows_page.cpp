// Answers requests for the launcher page exactly as the Windows page server answers WebView2,
// for the page's browser test under the Windows page origin (ui/tests/browser/windows-page.mjs).
// It first writes one JSON line: {"origin": the Windows page origin, "bridge_script": the
// script the Windows shell injects}. Then each line it reads, {"uri": URI, "development_site":
// ORIGIN}, gets one JSON line back: null for a URI the page server leaves to the web view, or
// {"status", "reason", "headers" (CRLF lines), "body" (base64)}, with the policy of a developer
// build for the website at ORIGIN.
#include <sodium.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "assets.hpp"
#include "bridge/page_script.hpp"
#include "config.hpp"
#include "page_request.hpp"
#include "platform/windows/bridge_transport.hpp"

namespace {

std::string to_base64(const std::string& bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL
  return text;
}

nlohmann::json answer(const nlohmann::json& request) {
  const std::string policy = zorv::config::content_security_policy(request.at("development_site").get<std::string>());
  const auto served = zorv::serve_page_request(request.at("uri").get<std::string>(), WINDOWS_PAGE_ORIGIN,
                                               zorv::page_resolver(zorv::PAGE_ASSETS, policy));
  if (!served) return nullptr;
  return {{"status", served->status},
          {"reason", served->reason},
          {"headers", served->headers},
          {"body", to_base64(served->body)}};
}

}  // namespace

int main() {
  std::cout << nlohmann::json{{"origin", WINDOWS_PAGE_ORIGIN},
                              {"bridge_script", zorv::page_bridge_script(zorv::platform::windows::BRIDGE_TRANSPORT)}}
            << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    const nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.contains("uri") || !request.contains("development_site")) {
      std::cerr << "serve_windows_page: not a request: " << line << '\n';
      return 2;
    }
    std::cout << answer(request) << std::endl;
  }
  return 0;
}
