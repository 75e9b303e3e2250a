// The shell's event loop, which runs on the main thread.
#pragma once

#include <functional>

#include "shell/window_port.h"

namespace qv {

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Queues `task` to run on the main thread. Safe to call from any thread; fails
  // only once the loop has ended.
  [[nodiscard]] virtual ShellResult<void> run_on_main(std::function<void()> task) = 0;
  // Ends the loop; the program then exits with `exit_code`.
  virtual void quit(int exit_code) = 0;
};

}  // namespace qv
