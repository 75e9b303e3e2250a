/*
 * Manages one desktop entry file whose presence and contents decide whether the program starts at
 * login. Switching on builds the whole entry in memory, with the command line quoted for its Exec
 * key, writes it to a temporary file and renames that into place; switching off deletes the entry.
 * The state is read back from the file on each query, so edits made by other tools count. If the
 * configuration folder could not be resolved, the stored reason is returned by the three
 * operations before they touch the disk.
 */
#include "platform/linux/autostart_xdg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <sstream>

#include <fmt/format.h>

#include "base/unique_fd.h"
#include "base/unique_handle.h"
#include "platform/linux/user_folders.h"

namespace qv::linux_shell {

namespace {

// Falls back to the bare program name when the /proc link cannot be read, which leaves finding it
// to the launcher's PATH search.
std::string current_executable() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("quorvik") : exe.string();
}

// One argument inside double quotes, its quoting escapes then escaped again
// as a string value (readers undo that first): a backslash becomes four and
// '"', '`' and '$' get two; "%" is doubled for the field codes. A single
// backslash before them would be an invalid string escape, and GLib then
// refuses the whole Exec key.
std::string quote_argument(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        // Two backslashes go out before the character: a$b is written as "a\\$b", the string
        // escape reduces that to a\$b, and the quoting rule then yields a$b.
        quoted += "\\\\";
        quoted += c;
        break;
      case '\\':
        quoted += "\\\\\\\\";
        break;
      case '%':
        quoted += "%%";
        break;
      case '\n':
        // A raw line break would end the Exec line and turn the rest into a separate line of the
        // entry, so it is written as a backslash and an n.
        quoted += "\\n";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\r':
        quoted += "\\r";
        break;
      default:
        quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

// The carriage return is in the trailing set so that a file with CR LF endings still compares
// equal: "true\r" becomes "true".
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

std::string os_text(int error) { return std::strerror(error); }

}  // namespace

// An argument with none of the format's reserved characters (and no "%") can
// stand as it is.
bool plain_argument(const std::string& arg) {
  // An empty argument is not plain: it must be written as "" or it would vanish from the command
  // line.
  return !arg.empty() && arg.find_first_of(" \t\n\r\"'\\><~|&;$*?#()`%=") == std::string::npos;
}

// For example, /opt/q with the arguments --tray and "a b" gives "/opt/q" --tray "a b".
std::string desktop_exec_line(const std::string& executable, const std::vector<std::string>& args) {
  std::string line = quote_argument(executable);
  for (const std::string& arg : args) {
    line += ' ';
    line += plain_argument(arg) ? arg : quote_argument(arg);
  }
  return line;
}

XdgAutostart::XdgAutostart(std::string entry_path, std::string executable, std::vector<std::string> args)
    : entry_path_(std::move(entry_path)), executable_(std::move(executable)), args_(std::move(args)) {}

XdgAutostart XdgAutostart::for_current_user(std::vector<std::string> args) {
  auto config = xdg_base_folder("XDG_CONFIG_HOME", ".config");
  XdgAutostart autostart(config ? (*config / "autostart" / "quorvik.desktop").string() : std::string(),
                         current_executable(), std::move(args));
  // The fixed prefix keeps this text non-empty even if the error is empty, and non-empty is what
  // the other methods test for.
  if (!config) autostart.unresolved_ = "cannot find the autostart folder: " + config.error();
  return autostart;
}

std::expected<bool, std::string> XdgAutostart::enabled() {
  if (!unresolved_.empty()) return std::unexpected(unresolved_);
  std::string content;
  {
    const UniqueHandle<std::FILE, fclose> file(std::fopen(entry_path_.c_str(), "re"));
    if (file == nullptr) {
      // A missing file or folder simply means launch at login is off; other failures, such as
      // denied access, are reported as errors.
      if (errno == ENOENT || errno == ENOTDIR) return false;
      return std::unexpected(fmt::format("cannot read the autostart entry {}: {}", entry_path_, os_text(errno)));
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) content.append(buffer, n);
    // fread returns 0 both at the end and on failure; without this check a partly read entry would
    // be judged as if complete.
    if (std::ferror(file.get()) != 0) {
      return std::unexpected(fmt::format("cannot read the autostart entry {}", entry_path_));
    }
  }

  // Only keys of the main group count; "Hidden=true" or an entry switched off disables it.
  bool in_main_group = false;
  std::istringstream lines(content);
  std::string line;
  while (std::getline(lines, line)) {
    std::string text = trim(line);
    if (text.empty() || text[0] == '#') continue;
    if (text[0] == '[') {
      // Each header sets the flag anew, so keys in later groups, such as desktop actions, are
      // skipped.
      in_main_group = text == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    const auto equals = text.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = trim(std::string_view(text).substr(0, equals));
    const std::string value = trim(std::string_view(text).substr(equals + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

std::expected<void, std::string> XdgAutostart::enable() {
  if (!unresolved_.empty()) return std::unexpected(unresolved_);
  const std::filesystem::path path(entry_path_);
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) {
    return std::unexpected(
        fmt::format("cannot create the autostart folder {}: {}", path.parent_path().string(), error.message()));
  }
  const std::string entry = fmt::format(
      "[Desktop Entry]\nType=Application\nName=Quorvik\nExec={}\nHidden=false\nX-GNOME-Autostart-enabled=true\n",
      desktop_exec_line(executable_, args_));
  // Written beside the entry and renamed over it, so a reader never sees half a file.
  const std::string temp = entry_path_ + ".tmp";
  // O_TRUNC clears a leftover from an interrupted run, and O_NOFOLLOW makes the open fail if the
  // temporary name is a symbolic link.
  UniqueFd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) return std::unexpected(fmt::format("cannot write the autostart entry {}: {}", temp, os_text(errno)));
  std::size_t written = 0;
  // write() may accept only part of the data, so the loop resumes at the first unwritten byte and
  // repeats a call interrupted by a signal.
  while (written < entry.size()) {
    ssize_t n = write(fd.get(), entry.data() + written, entry.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  int failure = written == entry.size() ? 0 : (errno != 0 ? errno : EIO);
  // Closing can report a delayed write error, so it is checked before the rename; an earlier
  // failure keeps precedence.
  if (!fd.close() && failure == 0) failure = errno;
  if (failure != 0) {
    unlink(temp.c_str());
    return std::unexpected(fmt::format("cannot write the autostart entry {}: {}", temp, os_text(failure)));
  }
  if (rename(temp.c_str(), entry_path_.c_str()) != 0) {
    // Saved first because unlink() may overwrite errno. The previous entry, if there was one, is
    // still in place.
    const int rename_error = errno;
    unlink(temp.c_str());
    return std::unexpected(
        fmt::format("cannot write the autostart entry {}: {}", entry_path_, os_text(rename_error)));
  }
  return {};
}

// An entry that is already gone counts as success, so repeated calls are harmless.
std::expected<void, std::string> XdgAutostart::disable() {
  if (!unresolved_.empty()) return std::unexpected(unresolved_);
  // Deleting is the one way every session manager honours.
  if (unlink(entry_path_.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(fmt::format("cannot remove the autostart entry {}: {}", entry_path_, os_text(errno)));
  }
  return {};
}

}  // namespace qv::linux_shell
