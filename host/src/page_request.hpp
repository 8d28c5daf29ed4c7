// The page's answer to one request, whole, for a web view that takes a finished HTTP response
// (WebView2's WebResourceRequested): status, reason, header lines and body.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/shell.hpp"

namespace zorv {

struct ServedResource {
  int status;
  std::string reason;
  // "Name: value" lines joined by CRLF, as WebView2 takes them.
  std::string headers;
  std::string body;
};

// The answer to a request for `uri` under `page_origin`: the resolver's page, or 404 when even
// the launcher page is missing. Nothing for a URI outside that origin, which the web view then
// loads itself.
std::optional<ServedResource> serve_page_request(std::string_view uri, std::string_view page_origin,
                                                 const platform::PageResolver& resolver);

}  // namespace zorv
