#include <gio/gio.h>

#include "platform/linux/facilities.hpp"

namespace zorv::platform_linux {
namespace {

class GioUrlOpener final : public platform::UrlOpener {
 public:
  Result<> open_url(const std::string& url) override {
    g_autoptr(GError) error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
    return failure(error ? error->message : "could not open " + url);
  }
};

}  // namespace

std::shared_ptr<platform::UrlOpener> make_url_opener() {
  return std::make_shared<GioUrlOpener>();
}

}  // namespace zorv::platform_linux
