#include "config.hpp"

namespace zorv::config {

bool is_page_address(std::string_view uri, std::string_view origin) {
  return uri.starts_with(origin) && uri.substr(origin.size()).starts_with('/');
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
