/*
 * Gathers the Linux facilities into one System; only the notifier needs the application
 * identifier. The initializers must follow the declaration order of System's members.
 */
#include "platform/linux/facilities.hpp"

namespace zorv::platform {

System create_system(std::string_view app_id) {
  return {
      .url_opener = platform_linux::make_url_opener(),
      .notifier = platform_linux::make_notifier(app_id),
      .random = platform_linux::make_random_source(),
      .keyboard = platform_linux::make_keyboard(),
      .network = platform_linux::make_network(),
      .files = platform_linux::make_files(),
      .processes = platform_linux::make_processes(),
      .http = platform_linux::make_http_client(),
  };
}

}  // namespace zorv::platform
