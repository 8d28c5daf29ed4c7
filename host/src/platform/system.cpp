#include "platform/backend.hpp"

namespace zorv::platform {

System create_system(std::string_view app_id) {
  return {
      .url_opener = backend::make_url_opener(),
      .notifier = backend::make_notifier(app_id),
      .random = backend::make_random_source(),
      .keyboard = backend::make_keyboard(),
      .network = backend::make_network(),
      .files = backend::make_files(),
      .processes = backend::make_processes(),
      .http = backend::make_http_client(),
  };
}

}  // namespace zorv::platform
