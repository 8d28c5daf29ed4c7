#include "platform/url_opener.hpp"

#include <gio/gio.h>

namespace zorv::platform {

std::optional<std::string> open_url(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::nullopt;
  std::string text = error ? error->message : "could not open " + url;
  g_clear_error(&error);
  return text;
}

}  // namespace zorv::platform
