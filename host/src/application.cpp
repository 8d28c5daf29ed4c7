#include "application.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace zorv {
namespace {

std::size_t worker_count() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4);
}

}  // namespace

Application::Application(std::shared_ptr<platform::PageChannel> page,
                         std::shared_ptr<platform::UrlOpener> url_opener,
                         std::shared_ptr<platform::Notifier> notifier)
    : page_(std::move(page)),
      url_opener_(std::move(url_opener)),
      notifier_(std::move(notifier)),
      pool_(worker_count()) {}

void Application::emit(const std::string& event, const OutJson& payload) {
  page_->emit(event, payload);
}

Result<> Application::open_url(const std::string& url) {
  return url_opener_->open_url(url);
}

Result<> Application::notify(const std::string& title, const std::string& body) {
  if (Result<> available = notifier_->available(); !available) return available;
  run_task([notifier = notifier_, title, body] { notifier->show(title, body); });
  return {};
}

void Application::run_task(std::function<void()> task) {
  pool_.post(std::move(task));
}

void Application::end_program(int status) {
  page_->end(status);
  // The main thread ends the process; this thread only waits for that.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace zorv
