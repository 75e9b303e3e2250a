// File: app/data_dir.h
//
// Where the program keeps its files: the data folder "Quorvik" inside the
// user's roaming application-data folder, and the log folder "logs" inside it.
// On Linux the roaming folder is $XDG_DATA_HOME when it is set to an absolute
// path, else $HOME/.local/share, with the home folder taken from the
// environment or, failing that, from the user database.
//
// Example:
//   auto folder = data_folder();
//   if (!folder) return StorageError::resolve_data_dir({folder.error(), {}});
//   fs::create_directories(*folder, ec);
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

inline constexpr std::string_view kDataFolderName = "Quorvik";
inline constexpr std::string_view kLogFolderName = "logs";

// The error text when no roaming folder can be found.
inline constexpr std::string_view kUnknownPath = "unknown path";

// Where the roaming folder is looked up. The real source reads the process
// environment and the user database; tests give their own.
class HomeSource {
 public:
  virtual ~HomeSource() = default;
  // The variable's value, or nothing when it is unset.
  virtual std::optional<std::string> env(const char* name) const = 0;
  // The current user's home folder from the user database, or nothing.
  virtual std::optional<std::string> user_database_home() const = 0;

  static const HomeSource& real();
};

// The roaming application-data folder, or the error text "unknown path".
std::expected<std::filesystem::path, std::string> roaming_data_folder(
    const HomeSource& source = HomeSource::real());

// <roaming>/Quorvik
std::expected<std::filesystem::path, std::string> data_folder(
    const HomeSource& source = HomeSource::real());

// <roaming>/Quorvik/logs
std::expected<std::filesystem::path, std::string> log_folder(
    const HomeSource& source = HomeSource::real());

// Resolves the log folder, creates it and sets it on the process-wide log.
// When any of that fails, logging stays off for the run.
void init_log_folder();

}  // namespace qv
