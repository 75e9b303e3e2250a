// Starting the program at the user's sign-in, with the launch arguments the
// shell was configured with ("--autostart").
#pragma once

#include <expected>
#include <string>

namespace qv {

class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin() = default;
  // Each error is the service's own text.
  [[nodiscard]] virtual std::expected<bool, std::string> enabled() = 0;
  // Registers, or registers again, the current executable.
  [[nodiscard]] virtual std::expected<void, std::string> enable() = 0;
  [[nodiscard]] virtual std::expected<void, std::string> disable() = 0;
};

}  // namespace qv
