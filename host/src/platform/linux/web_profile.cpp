#include "platform/linux/web_profile.hpp"

#include <string>

namespace zorv::platform {
namespace {

std::string profile_dir(const char* base, std::string_view profile_name) {
  gchar* path = g_build_filename(base, std::string{profile_name}.c_str(), nullptr);
  std::string dir = path;
  g_free(path);
  return dir;
}

}  // namespace

WebKitWebContext* create_persistent_context(std::string_view profile_name) {
  const std::string data_dir = profile_dir(g_get_user_data_dir(), profile_name);
  const std::string cache_dir = profile_dir(g_get_user_cache_dir(), profile_name);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  return context;
}

}  // namespace zorv::platform
