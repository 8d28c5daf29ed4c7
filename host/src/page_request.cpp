#include "page_request.hpp"

#include "config.hpp"

namespace zorv {

std::optional<ServedResource> serve_page_request(std::string_view uri, std::string_view page_origin,
                                                 const platform::PageResolver& resolver) {
  const std::optional<std::string_view> path = config::page_path(uri, page_origin);
  if (!path) return std::nullopt;
  const std::optional<platform::PageResponse> page = resolver(std::string{*path});
  if (!page)
    return ServedResource{404, "Not Found", "Content-Type: text/plain", "the launcher page is missing"};
  std::string headers = "Content-Type: " + page->content_type;
  for (const auto& [name, value] : page->headers) headers += "\r\n" + name + ": " + value;
  return ServedResource{200, "OK", std::move(headers), page->body};
}

}  // namespace zorv
