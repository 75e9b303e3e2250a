// File: base/owner_only.h
//
// Keeps the user's data away from other accounts without overriding the user:
// the group's and others' rights are taken away and the owner's are left as
// they are, so a history the user made read-only stays read-only and its open
// fails as it would without the program touching the modes.
//
// Example:
//   std::error_code error;
//   make_owner_only(folder, error);   // 0755 -> 0700, 0555 -> 0500, 0444 -> 0400
#pragma once

#include <filesystem>
#include <system_error>

namespace qv {

// Best effort: a file system without modes reports its error in `error`.
inline void make_owner_only(const std::filesystem::path& path, std::error_code& error) {
  namespace fs = std::filesystem;
  fs::permissions(path, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove, error);
}

}  // namespace qv
