// Keeps one running instance per user: a later start hands its command line to
// the running one and ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/window_port.h"

namespace qv {

struct SecondStart {
  std::vector<std::string> args;  // The program path first.
  std::string cwd;
};

using SecondStartHandler = std::function<void(const SecondStart&)>;

class SingleInstancePort {
 public:
  enum class Role : std::uint8_t {
    kPrimary,     // This process is the running instance from now on.
    kHandedOver,  // Another instance runs and has taken `self`; this process should exit 0.
  };

  virtual ~SingleInstancePort() = default;
  // Called once, before anything else is set up. As the primary, later starts
  // reach `handler` on the main thread once the event loop runs.
  [[nodiscard]] virtual ShellResult<Role> claim(const SecondStart& self, SecondStartHandler handler) = 0;
};

}  // namespace qv
