#include "config.hpp"

namespace zorv::config {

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

UpdaterSettings updater_settings() {
  return UpdaterSettings {
    .endpoint = std::string{SITE_URL} + "/download/latest.json", .pubkey = build::UPDATE_PUBKEY,
    .install_mode = "passive", .installer_kind = build::INSTALLER_KIND,
#if defined(_WIN32)
    .target = "windows-x86_64",
#else
    .target = "linux-x86_64",
#endif
  };
}

}  // namespace zorv::config
