// File: app/data_dir.h
//
// Where the program keeps its files: the data folder "Quorvik" inside the
// user's roaming application-data folder (which the platform finds, see
// platform/platform.h), the database "quorvik.db" and the log folder "logs"
// inside it.
//
// Example:
//   auto folder = data_folder(roaming_data_folder());
//   if (!folder) return StorageError::resolve_data_dir({folder.error(), {}});
//   process_log().init_folder(log_folder(*folder));
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

inline constexpr std::string_view kDataFolderName = "Quorvik";
inline constexpr std::string_view kLogFolderName = "logs";
inline constexpr std::string_view kDatabaseFileName = "quorvik.db";

// <roaming>/Quorvik, or the roaming folder's look-up error as it is.
[[nodiscard]] std::expected<std::filesystem::path, std::string> data_folder(
    const std::expected<std::filesystem::path, std::string>& roaming);

// <data>/logs
std::filesystem::path log_folder(const std::filesystem::path& data_folder);

}  // namespace qv
