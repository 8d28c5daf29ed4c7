// Answers requests for the launcher page exactly as the Windows page server answers WebView2,
// for the page's browser test under the Windows page origin (ui/tests/browser/windows-page.test.mjs).
// It first writes one JSON line: {"origin": the Windows page origin, "bridge_script": the
// script the Windows shell injects}. Then each line it reads, {"uri": URI, "development_site":
// ORIGIN}, gets one JSON line back: null for a URI the page server leaves to the web view, or
// {"status", "reason", "headers" (CRLF lines), "body" (its bytes)}, with the policy of a developer
// build for the website at ORIGIN.
#include <cstdint>
#include <exception>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "assets.hpp"
#include "bridge/page_script.hpp"
#include "config.hpp"
#include "page_request.hpp"
#include "platform/windows/bridge_transport.hpp"

namespace {

nlohmann::json answer(const std::string& uri, const std::string& development_site) {
  const std::string policy = zorv::config::content_security_policy(development_site);
  const auto served =
      zorv::serve_page_request(uri, WINDOWS_PAGE_ORIGIN, zorv::page_resolver(zorv::PAGE_ASSETS, policy));
  if (!served) return nullptr;
  return {{"status", served->status},
          {"reason", served->reason},
          {"headers", served->headers},
          {"body", std::vector<std::uint8_t>(served->body.begin(), served->body.end())}};
}

int serve() {
  std::cout << nlohmann::json{{"origin", WINDOWS_PAGE_ORIGIN},
                              {"bridge_script",
                               zorv::page_bridge_script(zorv::platform::windows::BRIDGE_TRANSPORT)}}
            << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    const nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    if (!request.is_object() || !request.contains("uri") || !request["uri"].is_string() ||
        !request.contains("development_site") || !request["development_site"].is_string()) {
      std::cerr << "serve_windows_page: not a request: " << line << '\n';
      return 2;
    }
    std::cout << answer(request["uri"], request["development_site"]) << std::endl;
  }
  return 0;
}

}  // namespace

int main() {
  try {
    return serve();
  } catch (const std::exception& error) {
    std::cerr << "serve_windows_page: " << error.what() << '\n';
    return 1;
  }
}
