// File: log/log.h
//
// The program's log: one line per notable event that happens outside a page
// request (start, a hot key refused, a capture not saved, ...), appended to
// "quorvik.log" in the log folder. There are no levels and no configuration,
// and logging never fails visibly: when the folder or the file cannot be
// used, the line is simply lost.
//
// A line reads "<local time> [<target>] <message>" and ends in CR LF, e.g.
//   2025-03-07T14:05:09+01:00 [storage] cannot save the entry: disk I/O error
//
// Example:
//   process_log().init_folder(log_folder);             // first set-up step
//   log_notice(AppNotice::save_failed(error.message()));
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/time_text.h"

namespace qv {

// The component a line is about; written in square brackets.
enum class LogTarget : std::uint8_t {
  kApp,
  kHotkey,
  kClipboard,
  kStorage,
  kIpc,
  kWindow,
  kAutostart,
  kKeystore,
};

// "app", "hotkey", "clipboard", "storage", "ipc", "window", "autostart", "keystore".
std::string_view log_target_word(LogTarget target);

// One loggable event. The payload texts are borrowed: build the notice in the
// call that logs it, e.g. log_notice(AppNotice::watcher(error.message())).
// Error payloads are the errors' own texts, so this module depends on none of
// the components that raise them.
class AppNotice {
 public:
  enum class Kind : std::uint8_t {
    kStarted,
    kShortcutNotRegistered,
    kWatcher,
    kSaveFailed,
    kSweepFailed,
    kEventNotDelivered,
    kWindowFailed,
    kAutostartRefreshFailed,
    kCredentialStoreUnavailable,
    kCredentialReadFailed,
    kDatabaseDamaged,
    kRequestUnreadable,
  };

  [[nodiscard]] static AppNotice started(std::string_view database_path);
  [[nodiscard]] static AppNotice shortcut_not_registered(std::string_view shortcut,
                                                         std::string_view error_text);
  [[nodiscard]] static AppNotice watcher(std::string_view error_text);
  [[nodiscard]] static AppNotice save_failed(std::string_view error_text);
  [[nodiscard]] static AppNotice sweep_failed(std::string_view error_text);
  [[nodiscard]] static AppNotice event_not_delivered(std::string_view event_name);
  [[nodiscard]] static AppNotice window_failed(std::string_view error_text);
  [[nodiscard]] static AppNotice autostart_refresh_failed(std::string_view error_text);
  [[nodiscard]] static AppNotice credential_store_unavailable();
  [[nodiscard]] static AppNotice credential_read_failed();
  // Set-up found the history file damaged: say so once instead of failing
  // every capture quietly.
  [[nodiscard]] static AppNotice database_damaged(std::string_view problem);
  // A page message without a readable id, which no answer can reach. `why`
  // never quotes the message: it may hold the OpenAI key.
  [[nodiscard]] static AppNotice request_unreadable(std::string_view why);

  Kind kind() const { return kind_; }
  LogTarget target() const;
  // The kind's template filled with the payload. Bytes that are not valid
  // UTF-8 (say, in a path) show as U+FFFD, so the log stays UTF-8.
  std::string message() const;

 private:
  AppNotice(Kind kind, std::string_view first, std::string_view second)
      : kind_(kind), first_(first), second_(second) {}

  Kind kind_;
  std::string_view first_;
  std::string_view second_;
};

// A log folder and the lock around its files. The program uses the one
// process-wide instance through the free functions below; tests make their own.
class LogFile {
 public:
  static constexpr std::uintmax_t kRotateAtBytes = 524'288;
  static constexpr std::string_view kFileName = "quorvik.log";
  static constexpr std::string_view kPreviousFileName = "quorvik.log.1";

  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Creates the folder with any missing parents and, when that works, makes
  // it the log folder. Only the first folder set is ever used.
  void init_folder(const std::filesystem::path& folder);
  bool has_folder() const { return folder_.load(std::memory_order_acquire) != nullptr; }

  // Writes "<time> [<target>] <message>" for the notice. Nothing happens
  // before the folder is set. The time is taken before the lock, so lines from
  // different threads may land out of time order within a second or so.
  void log_notice(const AppNotice& notice, const SystemClock& clock = SystemClock::real());

  // Appends the line (CR and LF each turned into a space) and CR LF, first
  // moving a file of kRotateAtBytes or more to kPreviousFileName and ending a
  // last line that was cut short. The file is opened and closed for each line;
  // every failure is ignored.
  void write_log_line(std::string_view line);

 private:
  std::mutex lock_;
  // Set once, under lock_; folder_ hands it to readers that take no lock.
  std::unique_ptr<const std::filesystem::path> folder_owner_;
  std::atomic<const std::filesystem::path*> folder_{nullptr};
};

// The process-wide log.
LogFile& process_log();

// Logs the notice to the process-wide log; safe from any thread at any time.
void log_notice(const AppNotice& notice);

// Writes one finished line to the process-wide log.
void write_log_line(std::string_view line);

}  // namespace qv
