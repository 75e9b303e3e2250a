// The event loop on the main thread's Win32 message queue: GetMessageW until
// WM_QUIT. Tasks from any thread are queued here and run by a message posted
// to a message-only window of the main thread, so they also run while a menu
// or a dialog spins its own modal loop.
#pragma once

#include <memory>

#include "shell/event_loop.h"

namespace qv::win_shell {

class Win32EventLoop final : public EventLoop {
 public:
  // Call on the main thread: its queue is the one run() serves.
  [[nodiscard]] static ShellResult<std::unique_ptr<Win32EventLoop>> create();
  ~Win32EventLoop() override;
  Win32EventLoop(const Win32EventLoop&) = delete;
  Win32EventLoop& operator=(const Win32EventLoop&) = delete;

  // Dispatches the thread's messages until quit(); returns its exit code.
  // Tasks still queued then are dropped.
  int run();

  // EventLoop overrides:
  [[nodiscard]] ShellResult<void> run_on_main(std::function<void()> task) override;
  void quit(int exit_code) override;

  struct State;

 private:
  Win32EventLoop() = default;

  std::shared_ptr<State> state_;
};

}  // namespace qv::win_shell
