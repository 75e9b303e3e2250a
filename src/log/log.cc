/*
 * Turns typed notices into single lines and appends them to a log file that rotates by size. A
 * factory picks the kind and payloads, a table supplies target and wording, and log_notice adds
 * the time before write_log_line does the file work. Until init_folder succeeds, lines are dropped
 * silently. The folder is published once through an atomic pointer, so writers read it without the
 * lock; the lock covers setting the folder and the file work.
 */
#include "log/log.h"

#include <fstream>
#include <memory>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/append_file.h"
#include "base/error_form.h"
#include "base/owner_only.h"
#include "base/system_words.h"
#include "base/utf.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

using Kind = AppNotice::Kind;

struct NoticeForm {
  Kind kind;
  LogTarget target;
  std::string_view text;  // the notice's payloads fill in its {}
};

// One row per kind. Payloads fill the placeholders from left to right: kShortcutNotRegistered uses
// both, kCredentialReadFailed none, the others just the first. A new kind needs a row here, and
// the Kind named in the type if it becomes the last.
constexpr KindTable<NoticeForm, Kind::kRequestUnreadable, std::string, std::string> kNoticeForms{{{
    {Kind::kStarted, LogTarget::kApp, "started, history database at {}"},
    {Kind::kShortcutNotRegistered, LogTarget::kHotkey,
     "global shortcut {} not registered, likely already taken by another program: {}"},
    {Kind::kWatcher, LogTarget::kClipboard, "watcher: {}"},
    {Kind::kSaveFailed, LogTarget::kStorage, "cannot save the entry: {}"},
    {Kind::kSweepFailed, LogTarget::kStorage,
     "cannot delete the expired entries, they stay in the database file although the panel "
     "hides them: {}"},
    {Kind::kEventNotDelivered, LogTarget::kIpc,
     "cannot deliver `{}` to the frontend: the panel may show a stale history"},
    {Kind::kWindowFailed, LogTarget::kWindow, "{}"},
    {Kind::kAutostartRefreshFailed, LogTarget::kAutostart,
     "cannot refresh the autostart entry, the app may start visible at the next sign-in: {}"},
    {Kind::kCredentialStoreUnavailable, LogTarget::kKeystore, "{} unavailable"},  // the system's key store
    {Kind::kCredentialReadFailed, LogTarget::kKeystore, "cannot read the stored credential"},
    {Kind::kDatabaseDamaged, LogTarget::kStorage,
     "the history database is damaged, new copies may not be saved until the file is repaired or "
     "replaced: {}"},
    {Kind::kRequestUnreadable, LogTarget::kIpc, "a request from the frontend cannot be answered: {}"},
}}};

// The file's last byte; none when it is empty or cannot be read.
std::optional<char> last_byte(const fs::path& file) {
  // Opening at the end makes tellg give the file size. It must be above 0 before stepping back one
  // byte, or the seek would land before the start.
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  char last = 0;
  if (in && in.tellg() > 0 && in.seekg(-1, std::ios::end) && in.get(last)) return last;
  return std::nullopt;
}

}  // namespace

std::string_view log_target_word(LogTarget target) {
  // Indexed by the enum's value, so the words must keep LogTarget's order, and a new target needs
  // its word at the matching place.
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
  return {Kind::kCredentialStoreUnavailable, system_words().key_store, {}};
}
AppNotice AppNotice::credential_read_failed() { return {Kind::kCredentialReadFailed, {}, {}}; }
AppNotice AppNotice::database_damaged(std::string_view problem) { return {Kind::kDatabaseDamaged, problem, {}}; }
AppNotice AppNotice::request_unreadable(std::string_view why) { return {Kind::kRequestUnreadable, why, {}}; }

LogTarget AppNotice::target() const { return kNoticeForms[kind_].target; }

// Both payloads are made valid UTF-8 first, so a path or system error text with bad bytes can
// still be formatted into the line.
std::string AppNotice::message() const {
  // Templates without a placeholder simply leave the payload unused.
  const std::string first = lossy_utf8(first_);
  const std::string second = lossy_utf8(second_);
  return kNoticeForms.format(kind_, first, second);
}

void LogFile::init_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  // Leaves the folder unset, so logging stays off and a later call can try again.
  if (error || !fs::is_directory(folder, error)) return;
  make_owner_only(folder, error);
  std::lock_guard guard(lock_);
  // The first folder wins. Writers use the raw pointer without the lock, so the path behind it
  // must not be replaced or freed while they may be running.
  if (folder_owner_ != nullptr) return;
  folder_owner_ = std::make_unique<const fs::path>(folder);
  // The release store pairs with the acquire load in write_log_line: a thread that sees the
  // pointer also sees the finished path.
  folder_.store(folder_owner_.get(), std::memory_order_release);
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
  // Keeps one call to one line: "a\r\nb" becomes "a", two spaces, "b". The only line break is the
  // ending added next.
  for (char c : line) text += (c == '\r' || c == '\n') ? ' ' : c;
  text += "\r\n";

  // Held across the size check, rotation, open, write and close, so lines
  // never interleave and a rotation never splits one.
  std::lock_guard guard(lock_);
  const fs::path current = *folder / kFileName;
  std::error_code error;
  const std::uintmax_t size = fs::file_size(current, error);
  // A missing file gives an error here and skips rotation. The size is checked before the append,
  // so a file can pass the limit by its last line; if the rename fails, lines keep going to the
  // current file.
  if (!error && size >= kRotateAtBytes) {
    fs::rename(current, *folder / kPreviousFileName, error);  // replaces the older one
  }
  // A line cut short (a full disk, a crash mid-write) must not swallow this one.
  if (const std::optional<char> last = last_byte(current); last && *last != '\n') {
    // Completes the broken ending first: a file ending in "\r" needs just "\n", one ending in
    // "abc" needs both. After a rotation there is no current file, so nothing is added.
    text.insert(0, *last == '\r' ? "\n" : "\r\n");
  }
  // One append per line: it lands whole at the end even when another process
  // appends to the same file. A failure is ignored, like every log failure.
  static_cast<void>(append_to_file(current, text));
}

// The instance shared by the free functions below; init_folder must have succeeded on it before
// their lines reach a file.
LogFile& process_log() {
  // Never destroyed: threads may still log while the process exits.
  static LogFile* const log = new LogFile;
  return *log;
}

void log_notice(const AppNotice& notice) { process_log().log_notice(notice); }

void write_log_line(std::string_view line) { process_log().write_log_line(line); }

}  // namespace qv
