// File: fakes/fake_clipboard.h
//
// An in-memory ClipboardPort with a monitor, for unit tests of everything built on
// the port. It behaves like the system clipboard (per-thread open, content
// replaced as a whole, a sequence number that moves with every copy) and can
// simulate what the system does badly: another program holding the clipboard,
// content without text, odd data sizes, a sequence number stuck at 0, and a
// failure of any single call. Error codes and texts are those Windows gives.
// A write through the port moves the sequence number at once and wakes the
// monitor when the writer closes the clipboard, as Windows does.
//
// Example:
//   auto clipboard = std::make_shared<FakeClipboard>();
//   clipboard->copy_text("hello");             // another program copies
//   clipboard->hold_by_other_program(3);       // its next 3 opens are refused
//   clipboard->fail_next(FakeClipboard::Call::kGetData, FakeClipboard::kNotEnoughMemory);
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "clipboard/clipboard_port.h"

namespace qv {

class FakeClipboard final : public ClipboardPort {
 public:
  static constexpr std::int32_t kAccessDenied = 5;
  static constexpr std::int32_t kNotEnoughMemory = 8;
  static constexpr std::int32_t kInvalidHandle = 6;
  static constexpr std::int32_t kClipboardNotOpen = 1418;
  static constexpr ClipboardFormat kBitmap = 2;

  enum class Call : std::uint8_t { kOpen, kClose, kGetData, kSetText, kRegisterFormat, kCreateMonitor, kWait };

  using Content = std::map<ClipboardFormat, std::vector<std::byte>>;

  FakeClipboard();
  ~FakeClipboard() override;

  // Another program replaces the content: the sequence number moves on (unless
  // it is stuck at 0) and the monitor, if any, is woken.
  void copy(Content content);
  // The same with UTF-16 text of this UTF-8 text (and a closing NUL) plus any
  // other formats. Embedded NULs are kept, so "abc\0def" can be copied.
  void copy_text(std::string_view utf8, Content more = {});
  // A copy offering only a bitmap.
  void copy_bitmap();
  // Wakes the monitor without changing anything (a repeated notification).
  void notify();

  // The data of a format name as another program would put it there.
  ClipboardFormat format(std::string_view name);
  static std::vector<std::byte> unicode_text_data(std::string_view utf8);
  static std::vector<std::byte> u32_data(std::uint32_t value);

  // The next `attempts` open() calls fail as if another program held the clipboard.
  void hold_by_other_program(int attempts);
  // The next `times` calls of `call` fail with `code`.
  void fail_next(Call call, std::int32_t code, int times = 1);
  // GetClipboardSequenceNumber without clipboard access: always 0.
  void set_sequence_stuck_at_zero(bool stuck);
  // Runs inside get_data (after the checks, before the data is returned), on the
  // reading thread; lets a test hold a reader mid-update.
  void on_get_data(std::function<void()> hook);
  // Makes create_monitor() throw, to simulate a listener thread that dies.
  void throw_on_create_monitor(bool enabled);

  // What the clipboard holds now, as UTF-8 text up to its first NUL; nullopt
  // without Unicode text.
  std::optional<std::string> text() const;
  Content content() const;
  int open_attempts() const;
  int successful_opens() const;
  int closes() const;
  // How often the content was asked whether it offers a format.
  int availability_checks() const;
  bool is_open() const;
  // Blocks until the monitor is waiting with nothing left to deliver, so a test
  // knows the watcher has handled every copy so far. Fails the test after 10 s.
  void wait_until_idle();
  // Blocks until the current monitor is destroyed (the watcher has ended).
  void wait_until_listener_removed();

  // ClipboardPort overrides:
  bool open() override;
  bool close() override;
  bool is_format_available(ClipboardFormat format) override;
  std::optional<std::vector<std::byte>> get_data(ClipboardFormat format, std::size_t max_bytes) override;
  bool set_unicode_text(std::u16string_view units) override;
  ClipboardFormat register_format(std::string_view name) override;
  std::uint32_t sequence_number() override;
  std::int32_t last_error() override;
  std::optional<std::string> system_message(std::int32_t code) override;
  std::expected<std::unique_ptr<ClipboardMonitor>, std::int32_t> create_monitor() override;

  struct MonitorState;

 private:
  std::shared_ptr<MonitorState> monitor_state() const;
  // Needs mutex_. Sets the thread's last error when the call is to fail.
  bool take_failure(Call call);
  void notify_locked();  // needs mutex_
  void replace_content(Content content);

  mutable std::mutex mutex_;
  Content content_;
  std::uint32_t sequence_ = 1;
  bool sequence_stuck_at_zero_ = false;
  std::optional<std::thread::id> opened_by_;
  bool changed_while_open_ = false;
  int held_attempts_ = 0;
  int open_attempts_ = 0;
  int successful_opens_ = 0;
  int closes_ = 0;
  int availability_checks_ = 0;
  std::map<Call, std::pair<std::int32_t, int>> failures_;
  std::map<std::string, ClipboardFormat, std::less<>> registered_;
  ClipboardFormat next_format_ = 0xC000;
  std::function<void()> on_get_data_;
  bool throw_on_create_monitor_ = false;
  std::shared_ptr<MonitorState> monitor_;
};

// The units as UTF-16 little-endian bytes, as the clipboard's text block holds them.
std::vector<std::byte> utf16le_bytes(std::u16string_view units);

}  // namespace qv
