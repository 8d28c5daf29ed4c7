#include "application.hpp"

#include <algorithm>
#include <thread>
#include <utility>

namespace zorv {
namespace {

std::size_t worker_count() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4);
}

}  // namespace

Application::Application(std::shared_ptr<Bridge> bridge, std::shared_ptr<platform::UrlOpener> url_opener,
                         std::shared_ptr<platform::Notifier> notifier)
    : bridge_(std::move(bridge)),
      url_opener_(std::move(url_opener)),
      notifier_(std::move(notifier)),
      pool_(worker_count()),
      opener_thread_(1),
      notifier_thread_(1) {}

void Application::emit(const std::string& event, const OutJson& payload) {
  bridge_->emit(event, payload);
}

Result<> Application::open_url(const std::string& url) {
  return url_opener_->open_url(url);
}

Result<> Application::notify(const std::string& title, const std::string& body) {
  if (Result<> available = notifier_->available(); !available) return available;
  notifier_thread_.post([notifier = notifier_, title, body] { notifier->show(title, body); });
  return {};
}

void Application::run_task(std::function<void()> task) {
  pool_.post(std::move(task));
}

void Application::run_on_opener_thread(std::function<void()> task) {
  opener_thread_.post(std::move(task));
}

}  // namespace zorv
