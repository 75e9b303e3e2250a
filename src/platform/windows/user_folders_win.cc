#include "platform/windows/user_folders_win.h"

#include "platform/platform.h"
#include "platform/windows/win_handle.h"

namespace qv {
namespace win_shell {

std::expected<std::filesystem::path, std::string> known_folder(REFKNOWNFOLDERID folder) {
  wchar_t* raw = nullptr;
  const HRESULT result = SHGetKnownFolderPath(folder, 0, nullptr, &raw);
  // The text is the caller's to free, whether the call succeeded or not.
  const TaskMemory<wchar_t> path(raw);
  std::filesystem::path found =
      SUCCEEDED(result) && path != nullptr ? std::filesystem::path(path.get()) : std::filesystem::path();
  if (found.empty()) return std::unexpected(std::string("unknown path"));
  return found;
}

}  // namespace win_shell

std::expected<std::filesystem::path, std::string> roaming_data_folder() {
  return win_shell::known_folder(FOLDERID_RoamingAppData);
}

}  // namespace qv
