// File: clipboard/expiry_sweeper.h
//
// The expiry sweeper: one thread, "quorvik-expiry", that deletes the history
// entries whose expiry time has passed and tells the page which ones went
// ("history://entries-removed", a JSON array of ids, never empty). It sweeps
// once at start, then 30 s after each sweep ended, until its handle is
// destroyed; a stop wakes a waiting thread at once.
//
// Example (set-up, right after the watcher):
//   auto sweeper = start_sweeper(SweeperContext{events, storage});
//   if (!sweeper) { watcher.reset(); return fail(sweeper.error().message()); }
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "base/event_sink.h"
#include "log/log.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace qv {

inline constexpr std::string_view kSweeperThreadName = "quorvik-expiry";
inline constexpr std::string_view kEntriesRemovedEvent = "history://entries-removed";
inline constexpr std::chrono::seconds kSweepInterval{30};

struct SweeperContext {
  std::shared_ptr<EventSink> events;
  std::shared_ptr<Storage> storage;
  LogFile* log = &process_log();
  // The pause between the end of one sweep and the start of the next.
  std::chrono::milliseconds interval = kSweepInterval;
};

// The sweeper's stop channel: closing it is the stop request.
class SweepStopChannel {
 public:
  void close();
  // Waits up to `timeout`; true when the channel was closed meanwhile.
  bool wait_closed(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable closed_changed_;
  bool closed_ = false;
};

// The running sweeper, kept by set-up. Destroying it closes the stop channel and
// joins the thread: a waiting thread ends at once, a sweeping one after its sweep.
class SweeperHandle {
 public:
  SweeperHandle(std::thread thread, std::shared_ptr<SweepStopChannel> stop)
      : thread_(std::move(thread)), stop_(std::move(stop)) {}
  ~SweeperHandle();
  SweeperHandle(const SweeperHandle&) = delete;
  SweeperHandle& operator=(const SweeperHandle&) = delete;

 private:
  std::mutex thread_mutex_;
  std::optional<std::thread> thread_;
  std::mutex stop_mutex_;
  std::shared_ptr<SweepStopChannel> stop_;
};

// Starts the thread; SweeperStart when it cannot be started.
[[nodiscard]] std::expected<std::unique_ptr<SweeperHandle>, StorageError> start_sweeper(SweeperContext context);

// One sweep: deletes the expired entries and sends their ids to the page.
// Failures are logged (SweepFailed, EventNotDelivered), never returned.
void sweep_expired(Storage& storage, EventSink& events, LogFile& log);

}  // namespace qv
