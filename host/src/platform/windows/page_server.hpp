// The page from memory under the page's https origin: WebView2 asks through its
// WebResourceRequested event, filtered to that origin, and nothing of it reaches the network.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/shell.hpp"
#include "platform/windows/webview2.hpp"

namespace zorv::platform::windows {

struct ServedResource {
  int status;
  std::string reason;
  // "Name: value" lines joined by CRLF, as WebView2 takes them.
  std::string headers;
  std::string body;
};

// The answer to a request for `uri`: the resolver's page, or 404 when even the launcher page
// is missing. Nothing for a URI outside the page's origin, which the shell leaves alone.
std::optional<ServedResource> serve_page_request(std::string_view uri, const PageResolver& resolver);

// The filter that sends the page origin's requests to the shell.
std::wstring page_request_filter();

// Answers one WebResourceRequested event with a response made by `environment`.
HRESULT answer_page_request(ICoreWebView2Environment* environment,
                            ICoreWebView2WebResourceRequestedEventArgs* request,
                            const PageResolver& resolver);

}  // namespace zorv::platform::windows
