/*
 * Reads, writes and screens clipboard content through a ClipboardPort. Work on the content starts
 * with open_clipboard_with_retry and leaves the closing to an OpenedClipboard guard. Reading and
 * writing report failures as a ClipboardError made from the port's last error, while
 * is_excluded_content answers true when it cannot read the flag it needs.
 */
#include "clipboard/clipboard_access.h"

#include <thread>

#include "base/utf.h"

namespace qv {
namespace {

// Closes on every path out of a successful open.
class OpenedClipboard {
 public:
  // Does not open anything itself: create it only after an open that succeeded, or it closes a
  // clipboard that was not opened.
  explicit OpenedClipboard(ClipboardAccess& access) : access_(access) {}
  ~OpenedClipboard() { access_.close_clipboard(); }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;

 private:
  ClipboardAccess& access_;
};

// Turns the 0 of a failed registration into nullopt, which available() then reports as not
// present.
std::optional<ClipboardFormat> registered(ClipboardPort& port, std::string_view name) {
  ClipboardFormat format = port.register_format(name);
  if (format == 0) return std::nullopt;
  return format;
}

bool available(ClipboardPort& port, const std::optional<ClipboardFormat>& format) {
  return format && port.is_format_available(*format);
}

}  // namespace

void sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

ClipboardAccess::ClipboardAccess(std::shared_ptr<ClipboardPort> port, SleepFn sleep, const SystemClock& clock)
    : port_(std::move(port)), sleep_(std::move(sleep)), clock_(clock) {}

std::expected<void, ClipboardError> ClipboardAccess::open_clipboard_with_retry() {
  for (int attempt = 1;; ++attempt) {
    if (port_->open()) return {};
    std::int32_t code = port_->last_error();
    // Checked before the sleep, so the last failure returns at once: n attempts mean n - 1 waits.
    if (attempt == kOpenAttempts) return std::unexpected(ClipboardError::open(sys_error(code)));
    sleep_(kOpenRetryDelay);
  }
}

void ClipboardAccess::close_clipboard() {
  // Nothing useful can be done about a close that fails.
  (void)port_->close();
}

std::expected<std::optional<CapturedText>, ClipboardError> ClipboardAccess::read_clipboard_text(
    std::uint32_t sequence) {
  // Having no text is an empty result, not an error, and is found without opening the clipboard.
  if (!port_->is_format_available(kUnicodeText)) return std::nullopt;
  if (auto opened = open_clipboard_with_retry(); !opened) return std::unexpected(opened.error());

  std::string text;
  {
    // The inner block closes the clipboard before the time is taken and the result is built.
    OpenedClipboard guard{*this};
    auto read = port_->get_unicode_text(kMaxClipboardDataBytes);
    // The error code is fetched before the guard's destructor runs, so the close cannot change it.
    if (!read) return std::unexpected(ClipboardError::read(sys_error(port_->last_error())));
    text = std::move(*read);
  }
  if (text.empty()) return std::nullopt;

  CapturedText captured;
  captured.text = std::move(text);
  captured.captured_at = to_local(clock_.now());
  // Sequence 0 counts as no number and leaves the field unset.
  if (sequence != 0) captured.sequence = sequence;
  return captured;
}

std::expected<void, ClipboardError> ClipboardAccess::write_clipboard_text(std::string_view text) {
  if (auto opened = open_clipboard_with_retry(); !opened) return std::unexpected(opened.error());
  OpenedClipboard guard{*this};
  if (!port_->set_unicode_text(utf8_to_utf16(text))) {
    return std::unexpected(ClipboardError::write(sys_error(port_->last_error())));
  }
  return {};
}

const ExclusionFormats& ClipboardAccess::exclusion_formats() {
  // Runs once even when threads arrive together. A format that failed to register stays nullopt
  // and is not tried again.
  std::call_once(formats_once_, [this] {
    formats_.viewer_ignore = registered(*port_, kViewerIgnoreFormat);
    formats_.exclude_from_monitor = registered(*port_, kExcludeFromMonitorFormat);
    formats_.can_include_in_history = registered(*port_, kCanIncludeInHistoryFormat);
  });
  return formats_;
}

bool ClipboardAccess::is_excluded_content() {
  const ExclusionFormats& formats = exclusion_formats();
  // The first two formats exclude by their mere presence; only the third needs its data read, and
  // so an open clipboard.
  if (available(*port_, formats.viewer_ignore)) return true;
  if (available(*port_, formats.exclude_from_monitor)) return true;
  if (!available(*port_, formats.can_include_in_history)) return false;

  // The source says whether it may be kept: a 32-bit little-endian flag, 0 = no.
  if (!open_clipboard_with_retry()) return true;
  OpenedClipboard guard{*this};
  auto data = port_->get_data(*formats.can_include_in_history, kMaxClipboardDataBytes);
  // A flag that is missing or shorter than four bytes counts as a no; bytes after the fourth are
  // ignored.
  if (!data || data->size() < 4) return true;
  std::uint32_t flag = 0;
  // Goes from the highest byte down: 01 00 00 00 gives 1, so the content is not excluded.
  for (int i = 3; i >= 0; --i) flag = (flag << 8) | std::to_integer<std::uint32_t>((*data)[i]);
  return flag == 0;
}

}  // namespace qv
