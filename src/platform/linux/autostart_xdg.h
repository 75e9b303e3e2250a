// Launch at login through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/quorvik.desktop (default ~/.config/autostart).
#pragma once

#include <string>
#include <vector>

#include "shell/launch_at_login.h"

namespace qv::linux_shell {

class XdgAutostart final : public LaunchAtLogin {
 public:
  // `executable` is the program to start; `args` follow it on the command line.
  XdgAutostart(std::string entry_path, std::string executable, std::vector<std::string> args);
  // The entry of this user, for the running executable. When the user's
  // folders cannot be found, every call fails with that.
  static XdgAutostart for_current_user(std::vector<std::string> args);

  const std::string& entry_path() const { return entry_path_; }

  // LaunchAtLogin overrides:
  [[nodiscard]] std::expected<bool, std::string> enabled() override;
  [[nodiscard]] std::expected<void, std::string> enable() override;
  [[nodiscard]] std::expected<void, std::string> disable() override;

 private:
  std::string entry_path_;
  std::string executable_;
  std::vector<std::string> args_;
  std::string unresolved_;  // why the entry's folder is unknown; empty when it is known
};

// The Exec value for a program and its arguments: the program always quoted,
// an argument only when it holds a reserved character; "%" doubled.
std::string desktop_exec_line(const std::string& executable, const std::vector<std::string>& args);

}  // namespace qv::linux_shell
