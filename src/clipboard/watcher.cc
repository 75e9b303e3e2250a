#include "clipboard/watcher.h"

#include <future>
#include <stop_token>
#include <system_error>
#include <utility>

#include "base/exception_text.h"
#include "base/thread_name.h"
#include "clipboard/text_hash.h"
#include "storage/history.h"

namespace qv {
namespace {

// The one message the thread sends to start_watcher: it listens, or why it cannot.
using StartReport = std::expected<void, ClipboardError>;

std::optional<std::uint32_t> known(std::uint32_t sequence) {
  if (sequence == 0) return std::nullopt;
  return sequence;
}

class Watcher {
 public:
  // Whatever is on the clipboard already was copied before the watcher started.
  // Read once the listener is in place and before start_watcher returns, so
  // every copy made after the start is either this one or a later one.
  explicit Watcher(WatcherContext& context)
      : context_(context),
        port_(context.clipboard->port()),
        previous_sequence_(known(port_.sequence_number())) {}

  void watch_loop(ClipboardMonitor& monitor) {
    for (;;) {
      auto wake = monitor.wait();
      if (!wake) {
        auto error = ClipboardError::event_loop(context_.clipboard->sys_error(wake.error()));
        context_.log->log_notice(AppNotice::watcher(error.message()));
        return;
      }
      if (*wake == ClipboardMonitor::Wake::kStop) return;
      // One update that fails in an unforeseen way must not end capturing for
      // the rest of the run: log it like any watcher failure and wait for the next.
      try {
        handle_update();
      } catch (...) {
        context_.log->log_notice(AppNotice::watcher(current_exception_text()));
      }
    }
  }

 private:
  void handle_update() {
    std::uint32_t sequence = port_.sequence_number();
    if (sequence != 0 && previous_sequence_ == sequence) return;
    previous_sequence_ = known(sequence);

    if (context_.clipboard->is_excluded_content()) return;
    auto read = context_.clipboard->read_clipboard_text(sequence);
    if (!read) {
      context_.log->log_notice(AppNotice::watcher(read.error().message()));
      return;
    }
    if (!*read) return;
    CapturedText& captured = **read;

    std::uint64_t hash = text_hash(captured.text);
    SteadyTime now = context_.steady_clock->now();
    bool repeat = has_read_ && hash == last_hash_ && now - last_read_ < kRepeatWindow;
    // Every read renews the window, so a text copied again and again stays one capture.
    last_read_ = now;
    has_read_ = true;
    if (!repeat) record(std::move(captured));  // The text goes on into the entry without a copy.
    last_hash_ = hash;
  }

  void record(CapturedText&& captured) {
    std::optional<std::int64_t> own_copy = take_recent_own_copy(*context_.pending, context_.steady_clock->now());
    // The program's own copy of an entry moves that entry up instead of storing it again.
    StorageResult<StoredEntry> entry =
        own_copy ? touch_entry(*context_.storage, *own_copy) : save_entry(*context_.storage, std::move(captured));
    if (!entry) {
      context_.log->log_notice(AppNotice::save_failed(entry.error().message()));
      return;
    }
    context_.events->entry_added(*entry);
  }

  WatcherContext& context_;
  ClipboardPort& port_;
  std::optional<std::uint32_t> previous_sequence_;
  std::uint64_t last_hash_ = 0;
  bool has_read_ = false;
  SteadyTime last_read_{};
};

void watcher_thread_main(std::stop_token stop, std::promise<StartReport> report, WatcherContext context) {
  set_current_thread_name(kWatcherThreadName);
  bool reported = false;
  try {
    auto monitor = context.clipboard->port().create_monitor();
    if (!monitor) {
      report.set_value(std::unexpected(
          ClipboardError::listener_init(context.clipboard->sys_error(monitor.error()))));
      return;
    }
    Watcher watcher{context};
    std::stop_callback post_stop{stop, [signal = (*monitor)->stop_signal()] { signal->post_stop(); }};
    report.set_value({});
    reported = true;
    watcher.watch_loop(**monitor);
  } catch (...) {
    // Before the report, the broken promise tells start_watcher that the
    // thread is gone and set-up fails; after it, the wait itself failed and
    // capturing ends, which the log must say.
    if (reported) context.log->log_notice(AppNotice::watcher(current_exception_text()));
  }
}

}  // namespace

std::expected<std::jthread, ClipboardError> start_watcher(WatcherContext context) {
  std::promise<StartReport> report;
  std::future<StartReport> reported = report.get_future();
  std::jthread thread;
  try {
    thread = std::jthread(watcher_thread_main, std::move(report), std::move(context));
  } catch (const std::system_error& e) {
    return std::unexpected(ClipboardError::thread_start(e.code()));
  }

  StartReport result = [&]() -> StartReport {
    try {
      return reported.get();
    } catch (const std::future_error&) {
      return std::unexpected(ClipboardError::thread_gone());
    }
  }();
  // On failure the thread has ended or is ending by itself; it is joined here.
  if (!result) return std::unexpected(result.error());
  return thread;
}

}  // namespace qv
