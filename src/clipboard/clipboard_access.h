// File: clipboard/clipboard_access.h
//
// The program's only door to the clipboard: open with retry, read the Unicode
// text, write a text, and tell whether the content's source asked not to be
// recorded. One ClipboardAccess serves the whole process: the watcher thread
// reads through it, the commands write through it from their own threads.
//
// Example:
//   ClipboardAccess clipboard{port};
//   if (auto written = clipboard.write_clipboard_text("hello"); !written)
//     show(written.error().message());
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/time_text.h"
#include "clipboard/clipboard_error.h"
#include "clipboard/clipboard_port.h"
#include "storage/captured_text.h"

namespace qv {

// Sleeps the calling thread; tests pass one that only records.
using SleepFn = std::function<void(std::chrono::milliseconds)>;
void sleep_for(std::chrono::milliseconds duration);

// Names of the formats a source puts beside its content to keep it out of history.
inline constexpr std::string_view kViewerIgnoreFormat = "Clipboard Viewer Ignore";
inline constexpr std::string_view kExcludeFromMonitorFormat = "ExcludeClipboardContentFromMonitorProcessing";
inline constexpr std::string_view kCanIncludeInHistoryFormat = "CanIncludeInClipboardHistory";

// The largest text block a read accepts: 32 MiB of UTF-16, so 16 Mi UTF-16 units
// with the closing NUL. A larger text is refused with a read error before it is
// copied in full, which bounds the memory one capture can take.
inline constexpr std::size_t kMaxClipboardDataBytes = std::size_t{32} << 20;
// The longest text a capture accepts, in UTF-16 units.
inline constexpr std::size_t kMaxClipboardTextUnits = kMaxClipboardDataBytes / 2 - 1;

inline constexpr int kOpenAttempts = 10;
inline constexpr std::chrono::milliseconds kOpenRetryDelay{15};

// The registered numbers of the three format names; absent when registration failed.
struct ExclusionFormats {
  std::optional<ClipboardFormat> viewer_ignore;
  std::optional<ClipboardFormat> exclude_from_monitor;
  std::optional<ClipboardFormat> can_include_in_history;
};

class ClipboardAccess {
 public:
  explicit ClipboardAccess(std::shared_ptr<ClipboardPort> port, SleepFn sleep = sleep_for,
                           const SystemClock& clock = SystemClock::real());

  // Opens for the calling thread: 10 attempts, 15 ms apart. On success the caller
  // must close_clipboard(); on failure the error carries the last attempt's code.
  [[nodiscard]] std::expected<void, ClipboardError> open_clipboard_with_retry();
  void close_clipboard();

  // The Unicode text up to its first NUL. nullopt when there is no text or it is
  // empty; the clipboard is not opened when it holds no text at all. `sequence`
  // is the number the caller read for this content (0: none).
  [[nodiscard]] std::expected<std::optional<CapturedText>, ClipboardError> read_clipboard_text(
      std::uint32_t sequence);

  // Puts the text (may be empty) on the clipboard as its only content.
  [[nodiscard]] std::expected<void, ClipboardError> write_clipboard_text(std::string_view text);

  // Whether the current content must not be recorded. Never fails: what cannot
  // be checked counts as excluded or not as the rules below say.
  bool is_excluded_content();

  SysError sys_error(std::int32_t code) { return SysError::from_code(code, *port_); }
  ClipboardPort& port() { return *port_; }

 private:
  const ExclusionFormats& exclusion_formats();

  std::shared_ptr<ClipboardPort> port_;
  SleepFn sleep_;
  const SystemClock& clock_;
  std::once_flag formats_once_;
  ExclusionFormats formats_;
};

}  // namespace qv
