// The baseline of the start-up benchmark: a GTK 3 window with a WebKitGTK web view that shows
// the launcher's page from the same compressed asset table, and nothing else — no command
// bridge, no notifications, no worker pool, no push-to-talk watcher. Like the launcher it keeps
// a persistent profile under the user's data and cache directories.
#include <iostream>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "assets.hpp"
#include "config.hpp"

namespace {

constexpr const char* PROFILE_NAME = "zorv-bare-window";

std::string profile_dir(const char* base) {
  gchar* path = g_build_filename(base, PROFILE_NAME, nullptr);
  std::string dir = path;
  g_free(path);
  return dir;
}

// Answers zorv://app/<path> from the asset table, with the page's policy on HTML.
void serve(WebKitURISchemeRequest* request, gpointer policy_ptr) {
  const auto& policy = *static_cast<const std::string*>(policy_ptr);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::size_t authority = uri.find("://");
  const std::size_t path_start = authority == std::string::npos ? std::string::npos : uri.find('/', authority + 3);
  auto response = zorv::resolve_page(path_start == std::string::npos ? "" : uri.substr(path_start),
                                     zorv::PAGE_ASSETS, policy);
  if (!response) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the page is missing");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* body = g_bytes_new(response->body.data(), response->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response->body.size()));
  webkit_uri_scheme_response_set_content_type(answer, response->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "bare-window: cannot open display\n";
    return 1;
  }
  const std::string data_dir = profile_dir(g_get_user_data_dir());
  const std::string cache_dir = profile_dir(g_get_user_cache_dir());
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  // Serving the page needs the scheme to be secure (a secure context) and CORS-enabled (modules).
  static const std::string policy = zorv::config::content_security_policy();
  const std::string scheme{zorv::config::PAGE_SCHEME};
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, const_cast<std::string*>(&policy), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_object_unref(context);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), zorv::config::MAIN_WINDOW.width, zorv::config::MAIN_WINDOW.height);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), std::string{zorv::config::START_PAGE}.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
