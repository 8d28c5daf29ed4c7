// The running application made of its parts: the bridge for events, the platform's URL opener
// and notifier, a worker pool for tasks, the thread that opens URLs and the one that shows
// notifications.
#pragma once

#include <memory>
#include <string>

#include "app_services.hpp"
#include "bridge/bridge.hpp"
#include "platform/notifier.hpp"
#include "platform/url_opener.hpp"
#include "worker_pool.hpp"

namespace zorv {

class Application final : public AppServices {
 public:
  Application(std::shared_ptr<Bridge> bridge, std::shared_ptr<platform::UrlOpener> url_opener,
              std::shared_ptr<platform::Notifier> notifier);

  // The bridge's broadcast, and nothing else of the bridge: the threads that hold the
  // application tell the page, but can neither run nor end the program.
  void emit(const std::string& event, const OutJson& payload) override;
  Result<> open_url(const std::string& url) override;
  Result<> notify(const std::string& title, const std::string& body) override;
  void run_task(std::function<void()> task) override;
  void run_on_opener_thread(std::function<void()> task) override;

 private:
  std::shared_ptr<Bridge> bridge_;
  std::shared_ptr<platform::UrlOpener> url_opener_;
  std::shared_ptr<platform::Notifier> notifier_;
  WorkerPool pool_;
  WorkerPool opener_thread_;
  // Notifications wait for each other only, never behind update checks on the pool.
  WorkerPool notifier_thread_;
};

}  // namespace zorv
