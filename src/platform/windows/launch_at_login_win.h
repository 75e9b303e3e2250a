// Launch at login on Windows: a value in the user's Run key,
//   HKCU\Software\Microsoft\Windows\CurrentVersion\Run  <name> = "<exe>" --autostart
// with the approval Explorer keeps beside it (Task Manager's Startup tab):
//   HKCU\...\CurrentVersion\Explorer\StartupApproved\Run  <name> = REG_BINARY
// whose first byte is even when the entry may run and odd when the user
// switched it off. A missing approval value counts as approved.
#pragma once

#include <string>
#include <vector>

#include "shell/launch_at_login.h"

namespace qv::win_shell {

inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kApprovedKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

class RegistryLaunchAtLogin final : public LaunchAtLogin {
 public:
  // `value_name` names both values; `executable` is started with `args`.
  RegistryLaunchAtLogin(std::string value_name, std::wstring executable, std::vector<std::string> args);
  // The value "Quorvik" for the running executable.
  static RegistryLaunchAtLogin for_current_executable(std::vector<std::string> args);

  // LaunchAtLogin overrides. enabled() is true while a Run value of this name
  // exists (wherever it points: enable() then rewrites it for this executable)
  // and its approval does not say switched off.
  [[nodiscard]] std::expected<bool, std::string> enabled() override;
  [[nodiscard]] std::expected<void, std::string> enable() override;
  [[nodiscard]] std::expected<void, std::string> disable() override;

 private:
  std::wstring value_name_;
  std::string display_name_;
  std::wstring command_line_;
};

// The executable quoted, then each argument as the C runtime's command-line
// parser reads it back: quoted only when it holds a space, a tab or a quote,
// or is empty.
std::wstring windows_command_line(const std::wstring& executable, const std::vector<std::string>& args);

}  // namespace qv::win_shell
