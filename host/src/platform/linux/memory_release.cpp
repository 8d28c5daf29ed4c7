#include "platform/linux/memory_release.hpp"

namespace zorv::platform::linux {
namespace {

// WebKit compares the web process's footprint with fractions of this limit. 1 MB is far below
// any web process (some 40 MB of its own without GL, twice that with it), so the footprint
// always stands above the strict threshold, and WebKit never kills a process for it (the kill
// threshold stays 0: never).
constexpr unsigned LIMIT_MB = 1;
constexpr double CONSERVATIVE_FRACTION = 0.2;
constexpr double STRICT_FRACTION = 0.3;

}  // namespace

WebKitMemoryPressureSettings* periodic_release_settings() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, LIMIT_MB);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, CONSERVATIVE_FRACTION);
  webkit_memory_pressure_settings_set_strict_threshold(settings, STRICT_FRACTION);
  webkit_memory_pressure_settings_set_poll_interval(settings, MEMORY_RELEASE_INTERVAL_SECONDS);
  return settings;
}

}  // namespace zorv::platform::linux
