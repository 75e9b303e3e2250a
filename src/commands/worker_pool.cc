#include "commands/worker_pool.h"

#include <algorithm>
#include <utility>

namespace qv::commands {

WorkerPool::WorkerPool(std::size_t max_threads) : max_threads_(std::max<std::size_t>(max_threads, 1)) {}

WorkerPool::~WorkerPool() { shut_down(); }

void WorkerPool::shut_down() {
  std::vector<std::jthread> workers;
  std::deque<Task> abandoned;
  {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
    workers = std::move(workers_);
    abandoned = std::move(queue_);
  }
  // Outside the lock: a task's captures may answer as they go.
  abandoned.clear();
  // Ask every worker first, so none waits for another one's join.
  for (auto& worker : workers) worker.request_stop();
  workers.clear();
}

void WorkerPool::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (shut_down_) return;  // `task` goes unrun, after the lock is released
    queue_.push_back(std::move(task));
    // Every queued task has a worker of its own to take it, while the bound allows.
    if (idle_ < queue_.size() && workers_.size() < max_threads_) {
      ++idle_;
      workers_.emplace_back([this](std::stop_token stop) { work(stop); });
    }
  }
  queued_.notify_one();
}

std::size_t WorkerPool::size() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

void WorkerPool::work(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Returns at a stop request too; what is still queued is then left alone.
    queued_.wait(lock, stop, [this] { return !queue_.empty(); });
    if (stop.stop_requested()) return;
    Task task = std::move(queue_.front());
    queue_.pop_front();
    --idle_;
    lock.unlock();
    task();
    // Destroyed outside the lock: a task's captures may post again.
    task = nullptr;
    lock.lock();
    ++idle_;
  }
}

}  // namespace qv::commands
