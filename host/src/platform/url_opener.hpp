// Hands a URL to the desktop, which opens it with the program registered for its scheme:
// the default browser for https, the Steam client for steam.
#pragma once

#include <optional>
#include <string>

namespace zorv::platform {

// Returns the desktop's error text when the URL cannot be handed over.
std::optional<std::string> open_url(const std::string& url);

}  // namespace zorv::platform
