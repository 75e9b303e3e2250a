// File: commands/worker_pool.h
//
// A small fixed set of worker threads that run queued tasks in the order they
// were posted. The commands that may wait on the network run here, so the main
// thread never waits for them.
//
// Example:
//   WorkerPool pool(2);
//   pool.post([reply = std::move(reply)]() mutable { reply(run_slow_command()); });
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace qv::commands {

class WorkerPool {
 public:
  using Task = std::move_only_function<void()>;

  // Starts `threads` workers (at least one).
  explicit WorkerPool(std::size_t threads);
  // Runs what is still queued, then joins the workers.
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a task; any worker may run it. Safe to call from any thread while
  // the pool lives. A task must not throw.
  void post(Task task);

  std::size_t size() const { return workers_.size(); }

 private:
  void work(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any queued_;
  std::deque<Task> queue_;
  // Last, so the workers stop before the queue they read goes away.
  std::vector<std::jthread> workers_;
};

}  // namespace qv::commands
