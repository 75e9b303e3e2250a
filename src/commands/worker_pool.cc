#include "commands/worker_pool.h"

#include <algorithm>
#include <utility>

namespace qv::commands {

WorkerPool::WorkerPool(std::size_t threads) {
  workers_.reserve(std::max<std::size_t>(threads, 1));
  for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
    workers_.emplace_back([this](std::stop_token stop) { work(stop); });
  }
}

WorkerPool::~WorkerPool() {
  // Ask every worker first, so none waits for another one's join.
  for (auto& worker : workers_) worker.request_stop();
  workers_.clear();
}

void WorkerPool::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  queued_.notify_one();
}

void WorkerPool::work(std::stop_token stop) {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      // Returns at a stop request too; the queue is drained before leaving.
      queued_.wait(lock, stop, [this] { return !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace qv::commands
