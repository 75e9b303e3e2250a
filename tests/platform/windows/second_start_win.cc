// Plays a later start of the program for the single-instance tests:
//   second_start_win <identifier> [arguments...]
// claims the instance with its own folder and command line. Exit status: 0
// handed over, 3 became the running instance (the test's primary was not
// found), 2 failed (the reason on stderr).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "base/wide_text.h"
#include "platform/windows/single_instance_win.h"

int main() {
  using qv::to_utf8;
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr || count < 2) return 2;
  qv::SecondStart self;
  for (int i = 0; i < count; ++i) {
    if (i != 1) self.args.push_back(to_utf8(argv[i]));  // The identifier is ours, not the program's.
  }
  wchar_t cwd[MAX_PATH];
  self.cwd = to_utf8(std::wstring(cwd, GetCurrentDirectoryW(MAX_PATH, cwd)));

  qv::win_shell::Win32SingleInstance instance(to_utf8(argv[1]));
  auto role = instance.claim(self, [](const qv::SecondStart&) {});
  LocalFree(argv);
  if (!role) {
    std::fprintf(stderr, "%s\n", role.error().message.c_str());
    return 2;
  }
  return *role == qv::SingleInstancePort::Role::kHandedOver ? 0 : 3;
}
