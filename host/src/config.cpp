#include "config.hpp"

namespace zorv::config {

std::optional<std::string_view> page_path(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin) || !uri.substr(origin.size()).starts_with('/')) return std::nullopt;
  return uri.substr(origin.size());
}

bool is_page_address(std::string_view uri, std::string_view origin) {
  return page_path(uri, origin).has_value();
}

std::string content_security_policy(std::string_view development_site) {
  const std::string dev{development_site};
  return "default-src 'self'; "
         "img-src 'self' data: https: " +
         dev +
         "; "
         "style-src 'self'; "
         "script-src 'self'; "
         "connect-src 'self' " +
         dev + " " + std::string{LOCAL_VOICE_SERVER} + " https: wss:";
}

}  // namespace zorv::config
