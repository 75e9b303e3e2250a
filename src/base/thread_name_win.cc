#include "base/thread_name.h"

#include "base/wide_text.h"

// The thread and loader calls only, not the whole of <windows.h>.
#include <libloaderapi.h>
#include <processthreadsapi.h>

#include <bit>
#include <string>

namespace qv {

void set_current_thread_name(std::string_view name) {
  // SetThreadDescription came with Windows 10 1607; looked up at run time so the
  // program still starts where it is missing (the thread just stays unnamed).
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = std::bit_cast<SetThreadDescriptionFn>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription"));
  if (set_description == nullptr) return;

  const std::wstring wide = to_wide(name);
  if (wide.empty()) return;
  set_description(GetCurrentThread(), wide.c_str());
}

}  // namespace qv
