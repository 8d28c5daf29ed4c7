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
  // A developer build's page also reaches the development website and a voice server on this
  // machine; a release build's only its own website, over https, and the voice server the
  // website names (wss:).
  const std::string local = development_site.empty()
                                ? std::string{}
                                : " " + std::string{development_site} + " " + std::string{LOCAL_VOICE_SERVER};
  const std::string local_images =
      development_site.empty() ? std::string{} : " " + std::string{development_site};
  return "default-src 'self'; "
         "img-src 'self' data: https:" +
         local_images +
         "; "
         "style-src 'self'; "
         "script-src 'self'; "
         "connect-src 'self'" +
         local + " https: wss:";
}

}  // namespace zorv::config
