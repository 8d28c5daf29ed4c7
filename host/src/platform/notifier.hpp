// Desktop notifications under the application identifier.
#pragma once

#include <string>

#include "result.hpp"

namespace zorv::platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Fails with the reason when the notification service refuses every notification.
  virtual Result<> available() const = 0;
  // Shows one notification with a title and a body and nothing else. Blocks while the
  // service is reached; failures to display are not reported.
  virtual void show(const std::string& title, const std::string& body) = 0;
};

}  // namespace zorv::platform
