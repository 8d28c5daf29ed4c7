// Desktop notifications under the application identifier.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorv::platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Why the notification service refuses every notification, or nothing when it takes them.
  virtual std::optional<std::string> refusal() const = 0;
  // Shows one notification with a title and a body and nothing else. Blocks while the
  // service is reached; failures to display are not reported.
  virtual void show(const std::string& title, const std::string& body) = 0;
};

std::unique_ptr<Notifier> create_notifier(std::string_view app_id);

}  // namespace zorv::platform
