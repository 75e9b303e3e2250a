// The Windows factory: the Win32 shell (no web view, so the panel holds no
// page), the Win32 clipboard, Credential Manager and WinHTTP.
#include <windows.h>

#include <shellapi.h>

#include "platform/platform.h"
#include "platform/windows/clipboard_win.h"
#include "platform/windows/credential_win.h"
#include "platform/windows/http_winhttp.h"
#include "platform/windows/shell_win.h"
#include "platform/windows/single_instance_win.h"
#include "platform/windows/win_handle.h"
#include "platform/windows/win_window.h"

namespace qv {

std::expected<PlatformStart, ShellError> make_platform(ShellConfig config) {
  if (config.commands == nullptr) return std::unexpected(ShellError{"the shell needs a command handler"});
  // A later start must hand over and end before it makes any window of its own.
  auto instance = std::make_unique<win_shell::Win32SingleInstance>(config.identifier);
  auto role = instance->claim(config.self, [handler = config.on_second_start](const SecondStart& start) {
    if (handler) handler(start);
  });
  if (!role) return std::unexpected(role.error());
  if (*role == SingleInstancePort::Role::kHandedOver) return PlatformStart{HandedOver{instance->unreached()}};

  auto shell = win_shell::Win32Shell::create(std::move(config), std::move(instance));
  if (!shell) return std::unexpected(shell.error());
  return PlatformStart{Platform{std::move(*shell), win_shell::make_win32_clipboard(),
                                std::make_shared<win_shell::CredentialManagerStore>()}};
}

std::shared_ptr<ai::HttpPort> make_http(std::optional<std::string> /*ca_bundle*/) {
  return std::make_shared<win_shell::WinHttp>();
}

std::vector<std::string> program_arguments(int /*argc*/, char** /*argv*/) {
  std::vector<std::string> args;
  int count = 0;
  const win_shell::LocalMemory<LPWSTR> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  if (wide == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(to_utf8(wide.get()[i]));
  return args;
}

}  // namespace qv
