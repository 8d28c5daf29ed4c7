#include "page_request.hpp"

#include "config.hpp"

namespace zorv {

std::optional<ServedResource> serve_page_request(std::string_view uri, std::string_view page_origin,
                                                 const platform::PageResolver& resolver) {
  if (!config::is_page_address(uri, page_origin)) return std::nullopt;
  // The resolver takes the path with its query and fragment, as it was requested.
  const std::optional<platform::PageResponse> page = resolver(std::string{uri.substr(page_origin.size())});
  if (!page)
    return ServedResource{404, "Not Found", "Content-Type: text/plain", "the launcher page is missing"};
  std::string headers = "Content-Type: " + page->content_type;
  for (const auto& [name, value] : page->headers) headers += "\r\n" + name + ": " + value;
  return ServedResource{200, "OK", std::move(headers), page->body};
}

}  // namespace zorv
