#include "clipboard/expiry_sweeper.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <system_error>

#include "base/exception_text.h"
#include "base/thread_name.h"
#include "clipboard/clipboard_error.h"
#include "storage/history.h"

namespace qv {
namespace {

void sweeper_thread_main(std::stop_token stop, SweeperContext context) {
  set_current_thread_name(kSweeperThreadName);
  // Only the stop request wakes the pause early; nothing else waits here.
  std::mutex mutex;
  std::condition_variable_any stop_requested;
  for (;;) {
    // A sweep that fails in an unforeseen way is logged like any failed sweep;
    // the next one tries again, so expiry never stops for the rest of the run.
    try {
      sweep_expired(*context.storage, *context.events, *context.log);
    } catch (...) {
      context.log->log_notice(AppNotice::sweep_failed(current_exception_text()));
    }
    std::unique_lock lock{mutex};
    if (stop_requested.wait_for(lock, stop, context.interval, [&] { return stop.stop_requested(); })) return;
  }
}

}  // namespace

void sweep_expired(Storage& storage, HistoryEvents& events, LogFile& log) {
  StorageResult<std::vector<std::int64_t>> removed = delete_expired(storage);
  if (!removed) {
    log.log_notice(AppNotice::sweep_failed(removed.error().message()));
    return;
  }
  if (!removed->empty()) events.entries_removed(*removed);
}

std::expected<std::jthread, StorageError> start_sweeper(SweeperContext context) {
  try {
    return std::jthread(sweeper_thread_main, std::move(context));
  } catch (const std::system_error& e) {
    return std::unexpected(StorageError::sweeper_start(StorageCause{io_error_display(e.code()), std::nullopt}));
  }
}

}  // namespace qv
