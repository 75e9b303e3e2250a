#include "log/log.h"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "base/append_file.h"
#include "base/owner_only.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

struct NoticeForm {
  LogTarget target;
  std::string_view text;  // a fmt template for the notice's payload
};

// Indexed by AppNotice::Kind.
constexpr std::array<NoticeForm, 11> kNoticeForms = {{
    {LogTarget::kApp, "started, history database at {}"},
    {LogTarget::kHotkey,
     "global shortcut {} not registered, likely already taken by another program: {}"},
    {LogTarget::kClipboard, "watcher: {}"},
    {LogTarget::kStorage, "cannot save the entry: {}"},
    {LogTarget::kStorage,
     "cannot delete the expired entries, they stay in the database file although the panel "
     "hides them: {}"},
    {LogTarget::kIpc, "cannot deliver `{}` to the frontend: the panel may show a stale history"},
    {LogTarget::kWindow, "{}"},
    {LogTarget::kAutostart,
     "cannot refresh the autostart entry, the app may start visible at the next sign-in: {}"},
    {LogTarget::kKeystore, "Windows Credential Manager unavailable"},
    {LogTarget::kKeystore, "cannot read the stored credential"},
    {LogTarget::kStorage,
     "the history database is damaged, new copies may not be saved until the file is repaired or "
     "replaced: {}"},
}};

const NoticeForm& form_of(AppNotice::Kind kind) {
  return kNoticeForms[static_cast<std::size_t>(kind)];
}

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD, one per
// maximal ill-formed subpart, as Unicode recommends.
std::string lossy_utf8(std::string_view in) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto lead = static_cast<unsigned char>(in[i]);
    if (lead < 0x80) {
      out += in[i++];
      continue;
    }
    // Sequence length and the range allowed for the second byte.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    std::size_t end = i + 1;
    if (length > 0) {
      while (end < in.size() && end < i + length) {
        const auto byte = static_cast<unsigned char>(in[end]);
        const bool second = end == i + 1;
        if (byte < (second ? low : 0x80) || byte > (second ? high : 0xBF)) break;
        ++end;
      }
    }
    if (length > 0 && end == i + length) {
      out.append(in.substr(i, length));
    } else {
      out += kReplacement;
    }
    i = end;
  }
  return out;
}

}  // namespace

std::string_view log_target_word(LogTarget target) {
  static constexpr std::string_view kWords[] = {"app", "hotkey", "clipboard", "storage",
                                                "ipc", "window", "autostart", "keystore"};
  return kWords[static_cast<std::size_t>(target)];
}

AppNotice AppNotice::started(std::string_view database_path) {
  return {Kind::kStarted, database_path, {}};
}
AppNotice AppNotice::shortcut_not_registered(std::string_view shortcut,
                                             std::string_view error_text) {
  return {Kind::kShortcutNotRegistered, shortcut, error_text};
}
AppNotice AppNotice::watcher(std::string_view error_text) {
  return {Kind::kWatcher, error_text, {}};
}
AppNotice AppNotice::save_failed(std::string_view error_text) {
  return {Kind::kSaveFailed, error_text, {}};
}
AppNotice AppNotice::sweep_failed(std::string_view error_text) {
  return {Kind::kSweepFailed, error_text, {}};
}
AppNotice AppNotice::event_not_delivered(std::string_view event_name) {
  return {Kind::kEventNotDelivered, event_name, {}};
}
AppNotice AppNotice::window_failed(std::string_view error_text) {
  return {Kind::kWindowFailed, error_text, {}};
}
AppNotice AppNotice::autostart_refresh_failed(std::string_view error_text) {
  return {Kind::kAutostartRefreshFailed, error_text, {}};
}
AppNotice AppNotice::credential_store_unavailable() {
  return {Kind::kCredentialStoreUnavailable, {}, {}};
}
AppNotice AppNotice::credential_read_failed() { return {Kind::kCredentialReadFailed, {}, {}}; }
AppNotice AppNotice::database_damaged(std::string_view problem) { return {Kind::kDatabaseDamaged, problem, {}}; }

LogTarget AppNotice::target() const { return form_of(kind_).target; }

std::string AppNotice::message() const {
  // Templates without a placeholder simply leave the payload unused.
  return fmt::format(fmt::runtime(form_of(kind_).text), lossy_utf8(first_), lossy_utf8(second_));
}

LogFile::~LogFile() { delete folder_.load(std::memory_order_acquire); }

void LogFile::init_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error || !fs::is_directory(folder, error)) return;
  make_owner_only(folder, error);
  auto* fresh = new fs::path(folder);
  const fs::path* none = nullptr;
  if (!folder_.compare_exchange_strong(none, fresh, std::memory_order_acq_rel)) delete fresh;
}

void LogFile::log_notice(const AppNotice& notice, const SystemClock& clock) {
  const std::string message = notice.message();
  if (!has_folder()) return;
  const std::string time = format_log_time(clock.now());
  write_log_line(fmt::format("{} [{}] {}", time, log_target_word(notice.target()), message));
}

void LogFile::write_log_line(std::string_view line) {
  const fs::path* folder = folder_.load(std::memory_order_acquire);
  if (folder == nullptr) return;

  std::string text;
  text.reserve(line.size() + 2);
  for (char c : line) text += (c == '\r' || c == '\n') ? ' ' : c;
  text += "\r\n";

  // Held across the size check, rotation, open, write and close, so lines
  // never interleave and a rotation never splits one.
  std::lock_guard guard(lock_);
  const fs::path current = *folder / kFileName;
  std::error_code error;
  const std::uintmax_t size = fs::file_size(current, error);
  if (!error && size >= kRotateAtBytes) {
    fs::rename(current, *folder / kPreviousFileName, error);  // replaces the older one
  }
  // One append per line: it lands whole at the end even when another process
  // appends to the same file. A failure is ignored, like every log failure.
  static_cast<void>(append_to_file(current, text));
}

LogFile& process_log() {
  // Never destroyed: threads may still log while the process exits.
  static LogFile* const log = new LogFile;
  return *log;
}

void log_notice(const AppNotice& notice) { process_log().log_notice(notice); }

void write_log_line(std::string_view line) { process_log().write_log_line(line); }

}  // namespace qv
