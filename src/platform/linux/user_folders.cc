/*
 * Finds the user's home and XDG base folders from the environment first and the user database
 * second, both read through a HomeSource so that other data can stand in. Candidates from either
 * pass one absolute-path filter, and the first to survive wins. Nothing here creates a folder or
 * checks that it exists.
 */
#include "platform/linux/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"

namespace qv {
namespace linux_shell {
namespace {

namespace fs = std::filesystem;

class RealHomeSource final : public HomeSource {
 public:
  std::optional<std::string> env(const char* name) const override {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  std::optional<std::string> user_database_home() const override {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no size to suggest, hence the fallback.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the buffer was too small. From 16384 bytes, six doublings reach the 1 MiB cap,
    // which is still tried once before giving up.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
      if (buffer.size() >= (1u << 20)) return std::nullopt;
      buffer.resize(buffer.size() * 2);
    }
    // A user without an entry is no error code, only a null found.
    if (found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    // Copied because pw_dir points into buffer, which dies on return.
    return std::string(found->pw_dir);
  }
};

// Only an absolute folder counts: a relative one would move with the working
// directory the program happened to start in.
std::optional<fs::path> absolute_folder(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  fs::path path(*value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

const HomeSource& HomeSource::real() {
  static const RealHomeSource source;
  return source;
}

std::optional<fs::path> home_folder(const HomeSource& source) {
  if (auto home = absolute_folder(source.env("HOME"))) return home;
  return absolute_folder(source.user_database_home());
}

std::expected<fs::path, std::string> xdg_base_folder(const char* variable, std::string_view under_home,
                                                     const HomeSource& source) {
  if (auto folder = absolute_folder(source.env(variable))) return *folder;
  std::optional<fs::path> home = home_folder(source);
  if (!home) return std::unexpected(std::string(kUnknownPath));
  // under_home must be relative: an absolute right-hand side would replace the home.
  return *home / under_home;
}

std::expected<fs::path, std::string> roaming_data_folder(const HomeSource& source) {
  return xdg_base_folder("XDG_DATA_HOME", ".local/share", source);
}

}  // namespace linux_shell

std::expected<std::filesystem::path, std::string> roaming_data_folder() {
  return linux_shell::roaming_data_folder(linux_shell::HomeSource::real());
}

}  // namespace qv
