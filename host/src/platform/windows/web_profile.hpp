// The web view's profile (page storage, cache): under the user's local application data, for
// the application id, so the page's storage lasts from one run to the next.
#pragma once

#include <filesystem>

namespace zorv::platform::windows {

// The profile's folder; empty when the system does not name the user's local application data.
std::filesystem::path web_profile_folder();

}  // namespace zorv::platform::windows
