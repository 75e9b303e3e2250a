// File: platform/linux/user_folders.h
//
// The current user's folders as the XDG base-directory rules give them: the
// variable's value when it is an absolute path (a relative one would move with
// the working folder), else the default inside the home folder. The home is
// $HOME when absolute, else the user database's entry when absolute. Every
// folder of the program comes from here: the roaming data folder
// ($XDG_DATA_HOME), the autostart entry ($XDG_CONFIG_HOME) and the web view's
// cache ($XDG_CACHE_HOME).
//
// Example:
//   auto config = xdg_base_folder("XDG_CONFIG_HOME", ".config");
//   if (!config) return fail(config.error());   // "unknown path"
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::linux_shell {

// The error text when a folder cannot be found.
inline constexpr std::string_view kUnknownPath = "unknown path";

// Where the folders are looked up. The real source reads the process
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

// $HOME, else the user database's home; nothing when neither is absolute.
[[nodiscard]] std::optional<std::filesystem::path> home_folder(const HomeSource& source = HomeSource::real());

// $variable, else <home>/<under_home>; the error "unknown path" when neither is known.
[[nodiscard]] std::expected<std::filesystem::path, std::string> xdg_base_folder(
    const char* variable, std::string_view under_home, const HomeSource& source = HomeSource::real());

// The roaming application-data folder: $XDG_DATA_HOME, else ~/.local/share.
[[nodiscard]] std::expected<std::filesystem::path, std::string> roaming_data_folder(const HomeSource& source);

}  // namespace qv::linux_shell
