#include "platform/windows/user_folders_win.h"

#include <algorithm>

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

std::filesystem::path extended_length_form(const std::filesystem::path& path) {
  // The longest name made under the folder: "\Quorvik\logs\quorvik.log.1",
  // "\Quorvik\quorvik.db-journal", with room to spare.
  constexpr std::size_t kLongestTail = 40;
  // CreateDirectoryW's limit, the lowest of the calls the program makes.
  constexpr std::size_t kPlainLimit = MAX_PATH - 12;
  std::wstring text = path.native();
  std::replace(text.begin(), text.end(), L'/', L'\\');
  const bool unc = text.starts_with(LR"(\\)");
  const bool drive = text.size() >= 3 && text[1] == L':' && text[2] == L'\\';
  if (text.starts_with(LR"(\\?\)") || !(unc || drive) || text.size() + kLongestTail < kPlainLimit) return text;
  if (unc) return LR"(\\?\UNC\)" + text.substr(2);
  // The extended form is taken as it is: no "." or "..". (lexically_normal
  // would also fold a UNC or \\?\ opening into one backslash.)
  return LR"(\\?\)" + std::filesystem::path(text).lexically_normal().native();
}

}  // namespace win_shell

std::expected<std::filesystem::path, std::string> roaming_data_folder() {
  auto folder = win_shell::known_folder(FOLDERID_RoamingAppData);
  if (!folder) return folder;
  return win_shell::extended_length_form(*folder);
}

}  // namespace qv
