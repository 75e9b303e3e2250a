// File: commands/worker_pool.h
//
// A bounded set of worker threads that run queued tasks in the order they were
// posted. A worker is started when a task finds none idle, up to the bound;
// started workers stay for the life of the pool. The commands that may wait run
// here, so the main thread never waits for them.
//
// Going away abandons what is still queued (the tasks are destroyed unrun) and
// joins the workers once their running tasks return: the program is ending,
// and nobody is left to read the answers.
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

  // Runs up to `max_threads` tasks at once (at least one).
  explicit WorkerPool(std::size_t max_threads);
  // Shuts down.
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a task; any worker may run it. Safe to call from any thread while
  // the pool lives. A task must not throw. Once shut down, the task is
  // destroyed unrun.
  void post(Task task);

  // Destroys the queued tasks unrun, then joins the workers once their running
  // tasks return. Later calls do nothing.
  void shut_down();

  // The workers started so far.
  std::size_t size() const;

 private:
  void work(std::stop_token stop);

  const std::size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable_any queued_;
  std::deque<Task> queue_;
  // Workers waiting for a task, or started and about to.
  std::size_t idle_ = 0;
  bool shut_down_ = false;
  // Last, so the workers stop before the queue they read goes away.
  std::vector<std::jthread> workers_;
};

}  // namespace qv::commands
