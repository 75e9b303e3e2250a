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
  void work();

  std::mutex mutex_;
  // A plain condition variable and flag rather than jthread stop tokens: with
  // libstdc++ 12 on Windows a pool stopped through its tokens now and then
  // never finished joining (about one run in ten).
  std::condition_variable queued_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace qv::commands
