// The running application as every thread of the host sees it. Copies are cheap; each thread
// that needs the application (the push-to-talk watcher, each sign-in listener, the update
// tasks) keeps its own copy.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bridge/reply.hpp"
#include "result.hpp"

namespace zorv {

class AppServices {
 public:
  virtual ~AppServices() = default;

  // Broadcasts `event` with `payload` to the page. Safe from any thread.
  virtual void emit(const std::string& event, const OutJson& payload) = 0;

  // Hands `url` to the system, which opens it with the program registered for its scheme.
  // Fails with the opener's error text.
  virtual Result<> open_url(const std::string& url) = 0;

  // Hands a desktop notification over; it is shown on a worker thread. Fails only when the
  // notification service refuses it outright.
  virtual Result<> notify(const std::string& title, const std::string& body) = 0;

  // Runs `task` on the worker pool.
  virtual void run_task(std::function<void()> task) = 0;

  // Runs `task` on the thread that hands URLs to the system, after the tasks given before it.
  // The system may hold a call there as long as a dialog of its own stays open (a scheme with
  // no program), which neither the window's thread nor the worker pool can afford.
  virtual void run_on_opener_thread(std::function<void()> task) = 0;
};

using AppHandle = std::shared_ptr<AppServices>;

}  // namespace zorv
