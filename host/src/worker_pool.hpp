// A fixed set of worker threads for the work that must not run on the window's thread:
// the update tasks and the display of notifications; a set of one hands URLs to the system in
// the order they come.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace zorv {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  // Does not wait for running tasks: closing the window ends the program even while a task
  // (a download, say) is under way. Tasks not yet started are dropped.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task);

  struct Queue;  // shared with the threads

 private:
  std::shared_ptr<Queue> queue_;
};

}  // namespace zorv
