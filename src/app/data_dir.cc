#include "app/data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "base/try.h"
#include "log/log.h"

namespace qv {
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
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
      if (buffer.size() >= (1u << 20)) return std::nullopt;
      buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr || found->pw_dir == nullptr) return std::nullopt;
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

std::expected<fs::path, std::string> roaming_data_folder(const HomeSource& source) {
  if (auto xdg = absolute_folder(source.env("XDG_DATA_HOME"))) return *xdg;
  std::optional<fs::path> home = absolute_folder(source.env("HOME"));
  if (!home) home = absolute_folder(source.user_database_home());
  if (!home) return std::unexpected(std::string(kUnknownPath));
  return *home / ".local" / "share";
}

std::expected<fs::path, std::string> data_folder(const HomeSource& source) {
  return TRY(roaming_data_folder(source)) / kDataFolderName;
}

std::expected<fs::path, std::string> log_folder(const HomeSource& source) {
  return TRY(data_folder(source)) / kLogFolderName;
}

void init_log_folder() {
  const auto folder = log_folder();
  if (!folder) return;
  process_log().init_folder(*folder);
}

}  // namespace qv
