#include "platform/linux/memory_release.hpp"

#include <gtest/gtest.h>

namespace zorv::platform::linux {
namespace {

// WebKit ignores a threshold that does not fit the others (and says so only on stderr); these
// read back what it kept.
TEST(MemoryRelease, EveryPollFindsTheWebProcessAboveTheStrictThresholdAndNoneIsKilled) {
  g_autoptr(WebKitMemoryPressureSettings) settings = periodic_release_settings();
  const double strict_mb = webkit_memory_pressure_settings_get_memory_limit(settings) *
                           webkit_memory_pressure_settings_get_strict_threshold(settings);
  // A web process holds tens of megabytes of its own (the launcher's some 40 MB without GL).
  EXPECT_LT(strict_mb, 1.0);
  EXPECT_LT(webkit_memory_pressure_settings_get_conservative_threshold(settings),
            webkit_memory_pressure_settings_get_strict_threshold(settings));
  EXPECT_EQ(webkit_memory_pressure_settings_get_kill_threshold(settings), 0.0);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_poll_interval(settings),
                   MEMORY_RELEASE_INTERVAL_SECONDS);
}

}  // namespace
}  // namespace zorv::platform::linux
