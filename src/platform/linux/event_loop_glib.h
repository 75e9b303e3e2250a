// The event loop on GLib's default main context, run on the main thread.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "platform/linux/glib_ptr.h"
#include "shell/event_loop.h"

namespace qv::linux_shell {

// Queues the task on the default main context; safe from any thread. It runs
// on the next turn of the loop, never inside this call.
void queue_on_main_context(std::function<void()> task);

class GlibEventLoop final : public EventLoop {
 public:
  GlibEventLoop();
  ~GlibEventLoop() override;
  GlibEventLoop(const GlibEventLoop&) = delete;
  GlibEventLoop& operator=(const GlibEventLoop&) = delete;

  // Runs until quit(), or until SIGHUP, SIGINT or SIGTERM, which end it with
  // 128 + the signal's number; returns the exit code.
  int run();

  // EventLoop overrides:
  [[nodiscard]] ShellResult<void> run_on_main(std::function<void()> task) override;
  void quit(int exit_code) override;

 private:
  GMainLoopPtr loop_;
  std::atomic<bool> ended_{false};
  std::vector<SourceId> signal_sources_;  // Removed before the loop goes.
  int exit_code_ = 0;
};

}  // namespace qv::linux_shell
