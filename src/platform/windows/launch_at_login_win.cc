#include "platform/windows/launch_at_login_win.h"

#include <windows.h>

#include <array>

#include <fmt/format.h>

#include "platform/windows/win_window.h"

namespace qv::win_shell {
namespace {

// Enabled, with no time of switching off: what Explorer writes for a new entry.
constexpr std::array<BYTE, 12> kApprovedEnabled = {0x02};

std::string failure(std::string_view what, const std::string& name, LSTATUS status) {
  return os_error(fmt::format("cannot {} the launch-at-login entry {}", what, name), static_cast<DWORD>(status)).message;
}

std::wstring quote_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows: then each is doubled
    // and the quote escaped.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');  // Before the closing quote.
  quoted += L'"';
  return quoted;
}

}  // namespace

std::wstring windows_command_line(const std::wstring& executable, const std::vector<std::string>& args) {
  // A path cannot hold a quote, and the program name is read up to the next
  // quote without escapes, so plain quotes are enough.
  std::wstring line = L"\"" + executable + L"\"";
  for (const std::string& arg : args) line += L" " + quote_argument(to_wide(arg));
  return line;
}

RegistryLaunchAtLogin::RegistryLaunchAtLogin(std::string value_name, std::wstring executable,
                                             std::vector<std::string> args)
    : value_name_(to_wide(value_name)),
      display_name_(std::move(value_name)),
      command_line_(windows_command_line(executable, args)) {}

RegistryLaunchAtLogin RegistryLaunchAtLogin::for_current_executable(std::vector<std::string> args) {
  return RegistryLaunchAtLogin("Quorvik", current_executable(), std::move(args));
}

std::expected<bool, std::string> RegistryLaunchAtLogin::enabled() {
  LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kRunKey, value_name_.c_str(), RRF_RT_ANY, nullptr, nullptr, nullptr);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return std::unexpected(failure("read", display_name_, status));

  std::array<BYTE, 64> approval{};
  DWORD size = approval.size();
  status = RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, value_name_.c_str(), RRF_RT_REG_BINARY, nullptr,
                        approval.data(), &size);
  // No approval value, or one of another type or size than Explorer's, leaves
  // the Run entry in force, as it does for Explorer.
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_UNSUPPORTED_TYPE || status == ERROR_MORE_DATA) return true;
  if (status != ERROR_SUCCESS) return std::unexpected(failure("read the approval of", display_name_, status));
  return size == 0 || (approval[0] & 1) == 0;
}

std::expected<void, std::string> RegistryLaunchAtLogin::enable() {
  const auto bytes = static_cast<DWORD>((command_line_.size() + 1) * sizeof(wchar_t));
  LSTATUS status = RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, value_name_.c_str(), REG_SZ, command_line_.c_str(), bytes);
  if (status != ERROR_SUCCESS) return std::unexpected(failure("write", display_name_, status));
  // Turning it on also lifts a switch-off made in Task Manager.
  status = RegSetKeyValueW(HKEY_CURRENT_USER, kApprovedKey, value_name_.c_str(), REG_BINARY, kApprovedEnabled.data(),
                           kApprovedEnabled.size());
  if (status != ERROR_SUCCESS) return std::unexpected(failure("write the approval of", display_name_, status));
  return {};
}

std::expected<void, std::string> RegistryLaunchAtLogin::disable() {
  for (const wchar_t* key : {kRunKey, kApprovedKey}) {
    const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, key, value_name_.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
      return std::unexpected(failure("remove", display_name_, status));
    }
  }
  return {};
}

}  // namespace qv::win_shell
