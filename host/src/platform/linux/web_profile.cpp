/*
 * Builds a web context whose storage and cache sit in directories named after the profile, under
 * the user's data and cache directories.
 */
#include "platform/linux/web_profile.hpp"

#include <string>

#include "platform/linux/memory_release.hpp"

namespace zorv::platform::linux {
namespace {

std::string profile_dir(const char* base, std::string_view profile_name) {
  g_autofree gchar* path = g_build_filename(base, std::string{profile_name}.c_str(), nullptr);
  // Copied into the returned string before g_autofree releases path.
  return path;
}

}  // namespace

WebKitWebContext* create_persistent_context(std::string_view profile_name) {
  const std::string data_dir = profile_dir(g_get_user_data_dir(), profile_name);
  const std::string cache_dir = profile_dir(g_get_user_cache_dir(), profile_name);
  g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  g_autoptr(WebKitMemoryPressureSettings) release = periodic_release_settings();
  // Both properties can be set only at construction, hence g_object_new. The context keeps what it
  // needs, so the local handles are released on return.
  return WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                         "memory-pressure-settings", release, nullptr));
}

}  // namespace zorv::platform::linux
