#include "platform/linux/page_server.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "config.hpp"

namespace zorv::platform::linux {
namespace {

// Answers one zorv:// request: the resolver gets the path under the page's origin; a request
// outside it finds nothing.
void answer(WebKitURISchemeRequest* request, gpointer resolver_ptr) {
  const auto& resolver = *static_cast<const platform::PageResolver*>(resolver_ptr);
  const std::optional<std::string_view> path = config::page_path(webkit_uri_scheme_request_get_uri(request));
  const std::optional<platform::PageResponse> response = path ? resolver(std::string{*path}) : std::nullopt;
  if (!response) {
    g_autoptr(GError) error =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the launcher page is missing");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  g_autoptr(GBytes) body = g_bytes_new(response->body.data(), response->body.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(body);
  g_autoptr(WebKitURISchemeResponse) reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(response->body.size()));
  webkit_uri_scheme_response_set_content_type(reply, response->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response->headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers over
  webkit_uri_scheme_request_finish_with_response(request, reply);
}

}  // namespace

void serve_page(WebKitWebContext* context, const platform::PageResolver* resolver) {
  const std::string_view origin = config::PAGE_ORIGIN;
  const std::string scheme{origin.substr(0, origin.find(':'))};
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer,
                                         const_cast<platform::PageResolver*>(resolver), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace zorv::platform::linux
