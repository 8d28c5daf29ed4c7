// A web context whose profile (page storage, cache) lives under the user's data and cache
// directories, so the page's storage lasts from one run to the next, and whose web process gives
// memory back as it runs (memory_release.hpp).
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace zorv::platform::linux {

// The context of the profile named `profile_name`; nothing when WebKit cannot make it.
WebKitWebContext* create_persistent_context(std::string_view profile_name);

}  // namespace zorv::platform::linux
