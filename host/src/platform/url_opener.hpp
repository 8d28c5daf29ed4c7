// Hands a URL to the desktop, which opens it with the program registered for its scheme:
// the default browser for https, the Steam client for steam.
#pragma once

#include <string>

#include "result.hpp"

namespace zorv::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Fails with the desktop's error text when the URL cannot be handed over.
  virtual Result<> open_url(const std::string& url) = 0;
};

}  // namespace zorv::platform
