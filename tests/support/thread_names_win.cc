/*
 * Collects thread descriptions by walking a snapshot of threads, opening those of this process and
 * converting each description to UTF-8. Threads that cannot be opened are left out, and the list
 * is empty when no snapshot can be taken.
 */
#include "support/thread_names.h"

#include <windows.h>

#include <tlhelp32.h>

#include <bit>

namespace qv::testing_support {
namespace {

std::string utf8(const wchar_t* wide) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  // The count includes the NUL, so "abc" gives 4; 1 means an empty text and 0 a failed conversion.
  if (bytes <= 1) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), bytes, nullptr, nullptr);
  out.pop_back();  // the NUL
  return out;
}

}  // namespace

std::vector<std::string> current_thread_names() {
  using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time, so the program still starts where kernel32 does not export it.
  static const auto get_description = std::bit_cast<GetThreadDescriptionFn>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription"));
  std::vector<std::string> names;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE || get_description == nullptr) return names;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    // The snapshot covers the threads of the whole system, whatever process id it is given.
    if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
    HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    PWSTR description = nullptr;
    if (SUCCEEDED(get_description(thread, &description)) && description != nullptr) {
      names.push_back(utf8(description));
      // The system allocates the description and leaves the caller to free it.
      LocalFree(description);
    }
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return names;
}

std::string shown_thread_name(std::string_view full_name) { return std::string(full_name); }

}  // namespace qv::testing_support
