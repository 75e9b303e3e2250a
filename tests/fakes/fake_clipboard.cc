/*
 * Keeps a clipboard in memory as bytes per format, so tests can stage copies, refusals and
 * failures and then read back counters. The thread that opens it must be the one that reads,
 * writes and closes it. News of a change travels through a separately locked state shared with the
 * monitor, whose wait sleeps until an update is pending or a stop is posted. Where both locks are
 * held together, the clipboard's is taken before the monitor's.
 */
#include "fakes/fake_clipboard.h"

#include <chrono>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#include "base/utf.h"
#include "clipboard/utf16.h"

namespace qv {
namespace {

// Kept per thread, so a failure on one thread does not replace another's code. Successful calls
// leave it as it was, so it means something only right after a failed one.
thread_local std::int32_t t_last_error = 0;

}  // namespace

// Shared by the fake, its monitor and the monitor's stop signal, so a stop can be
// posted after the monitor is gone.
struct FakeClipboard::MonitorState {
  std::mutex mutex;
  std::condition_variable changed;
  // Notifications since the last wake. A wait clears them all, so three copies made before it give
  // one wake.
  int pending = 0;
  // Stays set once posted, so later waits on the same state return at once.
  bool stop = false;
  bool waiting = false;
  bool removed = false;
  int failing_waits = 0;
  std::int32_t wait_error = 0;
};

namespace {

class FakeStopSignal final : public ClipboardStopSignal {
 public:
  explicit FakeStopSignal(std::shared_ptr<FakeClipboard::MonitorState> state) : state_(std::move(state)) {}
  void post_stop() override {
    std::lock_guard lock{state_->mutex};
    state_->stop = true;
    state_->changed.notify_all();
  }

 private:
  std::shared_ptr<FakeClipboard::MonitorState> state_;
};

class FakeMonitor final : public ClipboardMonitor {
 public:
  explicit FakeMonitor(std::shared_ptr<FakeClipboard::MonitorState> state)
      : state_(std::move(state)), stop_(std::make_shared<FakeStopSignal>(state_)) {}
  ~FakeMonitor() override {
    std::lock_guard lock{state_->mutex};
    state_->removed = true;
    state_->changed.notify_all();
  }
  FakeMonitor(const FakeMonitor&) = delete;
  FakeMonitor& operator=(const FakeMonitor&) = delete;

  // Stop wins over a pending update. A prepared failure still needs a notification to wake the
  // wait and uses it up: with two failing waits, the next two wakes return the error and the third
  // returns kUpdate.
  std::expected<Wake, std::int32_t> wait() override {
    std::unique_lock lock{state_->mutex};
    state_->waiting = true;
    // Wakes a test blocked in wait_until_idle, which can check the flag once the wait below
    // releases the mutex.
    state_->changed.notify_all();
    state_->changed.wait(lock, [&] { return state_->stop || state_->pending > 0; });
    state_->waiting = false;
    if (state_->stop) return Wake::kStop;
    state_->pending = 0;
    if (state_->failing_waits > 0) {
      --state_->failing_waits;
      return std::unexpected(state_->wait_error);
    }
    return Wake::kUpdate;
  }

  std::shared_ptr<ClipboardStopSignal> stop_signal() override { return stop_; }

 private:
  std::shared_ptr<FakeClipboard::MonitorState> state_;
  std::shared_ptr<FakeStopSignal> stop_;
};

}  // namespace

FakeClipboard::FakeClipboard() : monitor_(std::make_shared<MonitorState>()) {}
FakeClipboard::~FakeClipboard() = default;

// The content is in place before the notification, so a woken watcher finds the new data.
void FakeClipboard::copy(Content content) {
  replace_content(std::move(content));
  notify();
}

void FakeClipboard::copy_text(std::string_view utf8, Content more) {
  more[kUnicodeText] = unicode_text_data(utf8);
  copy(std::move(more));
}

void FakeClipboard::copy_bitmap() { copy({{kBitmap, std::vector<std::byte>(64, std::byte{0x7F})}}); }

// Hands out shared ownership, so a caller can block on the state without holding mutex_, even if
// create_monitor replaces monitor_ meanwhile.
std::shared_ptr<FakeClipboard::MonitorState> FakeClipboard::monitor_state() const {
  std::lock_guard lock{mutex_};
  return monitor_;
}

void FakeClipboard::notify() {
  std::lock_guard lock{mutex_};
  notify_locked();
}

// The caller must hold mutex_, which guards the monitor_ pointer.
void FakeClipboard::notify_locked() {
  std::lock_guard lock{monitor_->mutex};
  ++monitor_->pending;
  monitor_->changed.notify_all();
}

void FakeClipboard::replace_content(Content content) {
  std::lock_guard lock{mutex_};
  content_ = std::move(content);
  // A counter that wraps past its largest value goes on at 1, skipping 0.
  if (++sequence_ == 0) sequence_ = 1;
}

ClipboardFormat FakeClipboard::format(std::string_view name) {
  std::lock_guard lock{mutex_};
  auto it = registered_.find(name);
  if (it != registered_.end()) return it->second;
  return registered_[std::string{name}] = next_format_++;
}

// Low byte first: U+20AC becomes AC 20.
std::vector<std::byte> utf16le_bytes(std::u16string_view units) {
  std::vector<std::byte> bytes;
  bytes.reserve(units.size() * 2);
  for (const char16_t unit : units) {
    bytes.push_back(static_cast<std::byte>(unit & 0xFF));
    bytes.push_back(static_cast<std::byte>(unit >> 8));
  }
  return bytes;
}

// The terminating NUL is part of the stored data: "A" becomes 41 00 00 00.
std::vector<std::byte> FakeClipboard::unicode_text_data(std::string_view utf8) {
  std::u16string units = utf8_to_utf16(utf8);
  units.push_back(u'\0');
  return utf16le_bytes(units);
}

std::vector<std::byte> FakeClipboard::u32_data(std::uint32_t value) {
  return {static_cast<std::byte>(value), static_cast<std::byte>(value >> 8), static_cast<std::byte>(value >> 16),
          static_cast<std::byte>(value >> 24)};
}

void FakeClipboard::hold_by_other_program(int attempts) {
  std::lock_guard lock{mutex_};
  held_attempts_ = attempts;
}

// A second call for the same kind of failure replaces the first instead of adding to it. Wait
// failures live in the monitor's state, because wait never takes mutex_.
void FakeClipboard::fail_next(Call call, std::int32_t code, int times) {
  if (call == Call::kWait) {
    auto state = monitor_state();
    std::lock_guard lock{state->mutex};
    state->failing_waits = times;
    state->wait_error = code;
    return;
  }
  std::lock_guard lock{mutex_};
  failures_[call] = {code, times};
}

void FakeClipboard::set_sequence_stuck_at_zero(bool stuck) {
  std::lock_guard lock{mutex_};
  sequence_stuck_at_zero_ = stuck;
}

void FakeClipboard::on_get_data(std::function<void()> hook) {
  std::lock_guard lock{mutex_};
  on_get_data_ = std::move(hook);
}

void FakeClipboard::throw_on_create_monitor(bool enabled) {
  std::lock_guard lock{mutex_};
  throw_on_create_monitor_ = enabled;
}

std::optional<std::string> FakeClipboard::text() const {
  std::lock_guard lock{mutex_};
  auto it = content_.find(kUnicodeText);
  if (it == content_.end()) return std::nullopt;
  return utf16le_to_utf8_until_nul(it->second);
}

FakeClipboard::Content FakeClipboard::content() const {
  std::lock_guard lock{mutex_};
  return content_;
}

int FakeClipboard::open_attempts() const {
  std::lock_guard lock{mutex_};
  return open_attempts_;
}

int FakeClipboard::successful_opens() const {
  std::lock_guard lock{mutex_};
  return successful_opens_;
}

int FakeClipboard::closes() const {
  std::lock_guard lock{mutex_};
  return closes_;
}

int FakeClipboard::availability_checks() const {
  std::lock_guard lock{mutex_};
  return availability_checks_;
}

bool FakeClipboard::is_open() const {
  std::lock_guard lock{mutex_};
  return opened_by_.has_value();
}

void FakeClipboard::wait_until_idle() {
  auto state = monitor_state();
  std::unique_lock lock{state->mutex};
  bool idle = state->changed.wait_for(lock, std::chrono::seconds{10}, [&] {
    // Waiting alone is not enough: just after a copy the watcher may still be marked as waiting
    // though it has yet to wake, and the pending count shows that.
    return state->waiting && state->pending == 0;
  });
  ASSERT_TRUE(idle) << "the watcher did not come back to its wait";
}

void FakeClipboard::wait_until_listener_removed() {
  auto state = monitor_state();
  std::unique_lock lock{state->mutex};
  bool removed = state->changed.wait_for(lock, std::chrono::seconds{10}, [&] { return state->removed; });
  ASSERT_TRUE(removed) << "the watcher kept its listener";
}

// Uses up one prepared failure and sets this thread's error code; the caller must hold mutex_.
// With a count of 2, two calls return true and the next returns false.
bool FakeClipboard::take_failure(Call call) {
  auto it = failures_.find(call);
  if (it == failures_.end() || it->second.second == 0) return false;
  t_last_error = it->second.first;
  if (--it->second.second == 0) failures_.erase(it);
  return true;
}

bool FakeClipboard::open() {
  std::lock_guard lock{mutex_};
  ++open_attempts_;
  // Checked before the prepared failures, so an attempt refused here does not use one up.
  if (held_attempts_ > 0) {
    --held_attempts_;
    t_last_error = kAccessDenied;
    return false;
  }
  if (take_failure(Call::kOpen)) return false;
  // The owning thread may open again, but opens do not nest: a single close releases them all.
  if (opened_by_ && *opened_by_ != std::this_thread::get_id()) {
    t_last_error = kAccessDenied;
    return false;
  }
  opened_by_ = std::this_thread::get_id();
  ++successful_opens_;
  return true;
}

bool FakeClipboard::close() {
  std::lock_guard lock{mutex_};
  ++closes_;
  // An empty opened_by_ also compares unequal, so closing a clipboard that is not open fails here
  // too.
  if (opened_by_ != std::this_thread::get_id()) {
    t_last_error = kClipboardNotOpen;
    return false;
  }
  opened_by_.reset();
  // A prepared failure changes just the result; the clipboard has been released by then.
  bool closed = !take_failure(Call::kClose);
  // Listeners hear of a change made while open once it is closed again.
  if (std::exchange(changed_while_open_, false)) notify_locked();
  return closed;
}

bool FakeClipboard::is_format_available(ClipboardFormat format) {
  std::lock_guard lock{mutex_};
  ++availability_checks_;
  return content_.contains(format);
}

std::optional<std::vector<std::byte>> FakeClipboard::get_data(ClipboardFormat format, std::size_t max_bytes) {
  std::function<void()> hook;
  {
    std::lock_guard lock{mutex_};
    hook = on_get_data_;
  }
  // Runs without mutex_ held, so the hook can call back into the clipboard. Content it replaces is
  // what the read below returns.
  if (hook) hook();

  std::lock_guard lock{mutex_};
  if (opened_by_ != std::this_thread::get_id()) {
    t_last_error = kClipboardNotOpen;
    return std::nullopt;
  }
  if (take_failure(Call::kGetData)) return std::nullopt;
  auto it = content_.find(format);
  if (it == content_.end()) {
    t_last_error = kInvalidHandle;
    return std::nullopt;
  }
  // Data of exactly max_bytes still passes.
  if (it->second.size() > max_bytes) {
    t_last_error = kNotEnoughMemory;
    return std::nullopt;
  }
  return it->second;
}

// Drops the other formats along with the old text. The sequence number moves at once, but the
// monitor is notified in close. The first lock ends early because replace_content takes mutex_
// itself.
bool FakeClipboard::set_unicode_text(std::u16string_view units) {
  {
    std::lock_guard lock{mutex_};
    if (opened_by_ != std::this_thread::get_id()) {
      t_last_error = kClipboardNotOpen;
      return false;
    }
    if (take_failure(Call::kSetText)) return false;
  }
  std::u16string with_nul{units};
  with_nul.push_back(u'\0');
  replace_content({{kUnicodeText, utf16le_bytes(with_nul)}});
  std::lock_guard lock{mutex_};
  changed_while_open_ = true;
  return true;
}

ClipboardFormat FakeClipboard::register_format(std::string_view name) {
  {
    std::lock_guard lock{mutex_};
    if (take_failure(Call::kRegisterFormat)) return 0;
  }
  return format(name);
}

std::uint32_t FakeClipboard::sequence_number() {
  std::lock_guard lock{mutex_};
  // The real counter keeps moving while zero is reported, so changes made meanwhile show once this
  // is switched off.
  return sequence_stuck_at_zero_ ? 0 : sequence_;
}

std::int32_t FakeClipboard::last_error() { return t_last_error; }

std::optional<std::string> FakeClipboard::system_message(std::int32_t code) {
  switch (code) {
    case kAccessDenied: return "Access is denied.\r\n";
    case kInvalidHandle: return "The handle is invalid.\r\n";
    case kNotEnoughMemory: return "Not enough memory resources are available to process this command.\r\n";
    case kClipboardNotOpen: return "Thread does not have a clipboard open.\r\n";
    default: return std::nullopt;
  }
}

std::expected<std::unique_ptr<ClipboardMonitor>, std::int32_t> FakeClipboard::create_monitor() {
  std::lock_guard lock{mutex_};
  // Comes before take_failure, so a throw leaves a prepared kCreateMonitor failure in place.
  if (throw_on_create_monitor_) throw std::runtime_error("listener thread failed");
  if (take_failure(Call::kCreateMonitor)) return std::unexpected(t_last_error);
  // A fresh state: a stop posted to an earlier monitor must not reach this one.
  auto state = std::make_shared<MonitorState>();
  {
    std::lock_guard state_lock{monitor_->mutex};
    // Lets a test prepare wait failures before the monitor exists. Pending updates are not carried
    // over, so earlier copies do not wake the new monitor.
    state->failing_waits = monitor_->failing_waits;
    state->wait_error = monitor_->wait_error;
  }
  // From here on notifications reach the new monitor; an earlier one keeps its own state alive and
  // can still be stopped.
  monitor_ = state;
  return std::make_unique<FakeMonitor>(state);
}

}  // namespace qv
