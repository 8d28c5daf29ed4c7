// The web process gives memory back every 5 minutes, as WebKit has it do under critical memory
// pressure: it collects garbage and drops compiled code, decoded images and caches, and returns
// its allocator's free pages. Left to itself, WebKitGTK's web process grows by about 0.15 MB a
// minute and gives about 2 MB back only every 35 minutes or so; with the release the launcher
// stays within a megabyte (measured over 90 minutes). A release costs one frame some 35 ms late
// and a slower first reaction afterwards (its code compiled again), so it comes no more often
// than the growth needs.
#pragma once

#include <webkit2/webkit2.h>

namespace zorv::platform::linux {

inline constexpr unsigned MEMORY_RELEASE_INTERVAL_SECONDS = 300;

// The memory-pressure settings for the web context's web processes: settings under which every
// poll finds the web process above its strict threshold, whatever the machine.
WebKitMemoryPressureSettings* periodic_release_settings();

}  // namespace zorv::platform::linux
