#include "clipboard/expiry_sweeper.h"

#include <system_error>
#include <utility>

#include "base/json.h"
#include "base/thread_name.h"
#include "clipboard/clipboard_error.h"
#include "storage/history.h"

namespace qv {
namespace {

void sweeper_thread_main(SweeperContext context, std::shared_ptr<SweepStopChannel> stop) {
  set_current_thread_name(kSweeperThreadName);
  try {
    do {
      sweep_expired(*context.storage, *context.events, *context.log);
    } while (!stop->wait_closed(context.interval));
  } catch (...) {
    // An unexpected failure ends the thread; the stop still joins it.
  }
}

}  // namespace

void SweepStopChannel::close() {
  std::lock_guard lock{mutex_};
  closed_ = true;
  closed_changed_.notify_all();
}

bool SweepStopChannel::wait_closed(std::chrono::milliseconds timeout) {
  std::unique_lock lock{mutex_};
  return closed_changed_.wait_for(lock, timeout, [&] { return closed_; });
}

void sweep_expired(Storage& storage, EventSink& events, LogFile& log) {
  StorageResult<std::vector<std::int64_t>> removed = delete_expired(storage);
  if (!removed) {
    log.log_notice(AppNotice::sweep_failed(removed.error().message()));
    return;
  }
  if (removed->empty()) return;
  Json ids = Json::array();
  for (std::int64_t id : *removed) ids.push_back(id);
  if (!events.emit(kEntriesRemovedEvent, ids)) log.log_notice(AppNotice::event_not_delivered(kEntriesRemovedEvent));
}

std::expected<std::unique_ptr<SweeperHandle>, StorageError> start_sweeper(SweeperContext context) {
  auto stop = std::make_shared<SweepStopChannel>();
  std::thread thread;
  try {
    thread = std::thread(sweeper_thread_main, std::move(context), stop);
  } catch (const std::system_error& e) {
    return std::unexpected(StorageError::sweeper_start(StorageCause{io_error_display(e.code()), std::nullopt}));
  }
  return std::make_unique<SweeperHandle>(std::move(thread), std::move(stop));
}

SweeperHandle::~SweeperHandle() {
  {
    std::lock_guard lock{stop_mutex_};
    if (auto stop = std::exchange(stop_, nullptr)) stop->close();
  }
  std::lock_guard lock{thread_mutex_};
  if (thread_ && thread_->joinable()) thread_->join();
}

}  // namespace qv
