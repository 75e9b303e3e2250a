// The user's folders on Windows, from the known-folder call. The roaming
// application-data folder (FOLDERID_RoamingAppData) is the program's data
// folder; qv::roaming_data_folder() (platform/platform.h) is defined here.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <expected>
#include <filesystem>
#include <string>

namespace qv::win_shell {

// SHGetKnownFolderPath with no flags and no token; the error "unknown path"
// when the system has no such folder for this user.
[[nodiscard]] std::expected<std::filesystem::path, std::string> known_folder(REFKNOWNFOLDERID folder);

// The path in the extended-length form ("\\?\C:\...", "\\?\UNC\server\...")
// when the program's files under it could pass MAX_PATH, which the plain form
// cannot reach without a setting the user may not have; otherwise as it is.
std::filesystem::path extended_length_form(const std::filesystem::path& path);

}  // namespace qv::win_shell
