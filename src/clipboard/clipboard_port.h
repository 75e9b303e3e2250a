// File: clipboard/clipboard_port.h
//
// The system clipboard as the program sees it: a small interface shaped like the
// Windows clipboard calls, so a Windows adapter maps one to one and the Linux
// adapter (src/platform/linux/clipboard_x11.h) emulates it. Every rule about what
// to read, when to retry and what to skip lives above it, in ClipboardAccess and
// the watcher; tests drive those through FakeClipboard (tests/fakes/).
//
// Formats are numbers. Unicode text is kUnicodeText; every other format is named
// and gets its number from register_format(), which returns the same number for
// the same name for the life of the process.
//
// Example (what ClipboardAccess does around one read):
//   if (!port.is_format_available(kUnicodeText)) return nothing;
//   if (!port.open()) return port.last_error();
//   auto text = port.get_unicode_text(kMaxClipboardDataBytes);
//   port.close();
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

using ClipboardFormat = std::uint32_t;

// UTF-16 text, little-endian units, ended by a NUL unit (the number Windows uses).
inline constexpr ClipboardFormat kUnicodeText = 13;

// Wakes a ClipboardMonitor's wait with a stop. Outlives the monitor safely: posting
// after the monitor is gone does nothing.
class ClipboardStopSignal {
 public:
  virtual ~ClipboardStopSignal() = default;
  // Safe from any thread, any number of times.
  virtual void post_stop() = 0;
};

// Clipboard change notifications for the one thread that created the monitor.
class ClipboardMonitor {
 public:
  enum class Wake : std::uint8_t { kUpdate, kStop };

  virtual ~ClipboardMonitor() = default;
  // Blocks until the clipboard content changes (kUpdate) or a stop is posted
  // (kStop). Several changes may be folded into one kUpdate. The error is the
  // system's code for a wait that can no longer receive notifications.
  [[nodiscard]] virtual std::expected<Wake, std::int32_t> wait() = 0;
  virtual std::shared_ptr<ClipboardStopSignal> stop_signal() = 0;
};

// Every method is safe from any thread. open() is per thread, as on Windows: while
// one thread holds the clipboard open, another thread's open() fails, just as it
// does while another program holds it.
class ClipboardPort {
 public:
  virtual ~ClipboardPort() = default;

  // Opens the clipboard for the calling thread. false: see last_error().
  [[nodiscard]] virtual bool open() = 0;
  // Closes what the calling thread opened. false: see last_error().
  [[nodiscard]] virtual bool close() = 0;
  // Whether the current content offers the format. Needs no open; never fails
  // (a failure to ask counts as not available).
  virtual bool is_format_available(ClipboardFormat format) = 0;
  // The format's data, as the bytes of one memory block. Needs the clipboard open
  // by the calling thread. Data larger than max_bytes is refused without being
  // read in full. nullopt: see last_error().
  [[nodiscard]] virtual std::optional<std::vector<std::byte>> get_data(ClipboardFormat format,
                                                                        std::size_t max_bytes) = 0;
  // The kUnicodeText data as UTF-8, cut at its first NUL, each ill-formed
  // sequence as U+FFFD. Needs the clipboard open by the calling thread, as
  // get_data does, and fails as it does. The default converts get_data's
  // block; an adapter whose system keeps text as UTF-8 skips the block.
  [[nodiscard]] virtual std::optional<std::string> get_unicode_text(std::size_t max_bytes);
  // Empties the clipboard and puts these UTF-16 units (a NUL unit is added) as
  // its only content, in kUnicodeText. Needs the clipboard open by the calling
  // thread. false: see last_error().
  [[nodiscard]] virtual bool set_unicode_text(std::u16string_view units) = 0;
  // The format number of a name; 0 when it cannot be registered.
  virtual ClipboardFormat register_format(std::string_view name) = 0;
  // Changes with every change of content; 0 when the system does not tell.
  virtual std::uint32_t sequence_number() = 0;
  // The code of the calling thread's last failed call on this port.
  virtual std::int32_t last_error() = 0;
  // The system's text for a code, as it gives it (line break included); nullopt
  // when it has no text for the code.
  virtual std::optional<std::string> system_message(std::int32_t code) = 0;

  // The program is ending: what it put on the clipboard stays available to
  // other programs after it. Only where the system does not keep it by itself
  // (an X11 selection ends with its owner) is there anything to do.
  virtual void keep_after_exit() {}

  // Starts change notifications for the calling thread (the watcher's listener).
  // The error is the system's code.
  [[nodiscard]] virtual std::expected<std::unique_ptr<ClipboardMonitor>, std::int32_t> create_monitor() = 0;
};

}  // namespace qv
