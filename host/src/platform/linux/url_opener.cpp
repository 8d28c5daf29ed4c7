/*
 * Opens an address with the desktop's default application for it, through GIO, and returns GIO's
 * own error text on failure, or a general message without one.
 */
#include <gio/gio.h>

#include "platform/backend.hpp"

namespace zorv::platform::backend {
namespace {

class GioUrlOpener final : public UrlOpener {
 public:
  Result<> open_url(const std::string& url) override {
    g_autoptr(GError) error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
    return failure(error ? error->message : "could not open " + url);
  }
};

}  // namespace

std::shared_ptr<UrlOpener> make_url_opener() {
  return std::make_shared<GioUrlOpener>();
}

}  // namespace zorv::platform::backend
