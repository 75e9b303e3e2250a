#include "base/append_file.h"

// The file calls only, not the whole of <windows.h>.
#include <fileapi.h>
#include <handleapi.h>

#include <algorithm>

#include "base/unique_handle.h"

namespace qv {

bool append_to_file(const std::filesystem::path& file, std::string_view data) {
  // FILE_APPEND_DATA alone: every write lands at the end of the file. Others may
  // read, write, rename or delete it meanwhile (a rotation by another process).
  const HANDLE opened = CreateFileW(file.c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return false;
  const UniqueHandle<void, CloseHandle> handle(opened);
  bool complete = true;
  while (!data.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle.get(), data.data(), chunk, &written, nullptr) || written == 0) {
      complete = false;
      break;
    }
    data.remove_prefix(written);
  }
  return complete;
}

}  // namespace qv
