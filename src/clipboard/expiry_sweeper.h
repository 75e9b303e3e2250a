// File: clipboard/expiry_sweeper.h
//
// The expiry sweeper: one thread, "quorvik-expiry", that deletes the history
// entries whose expiry time has passed and reports which ones went to the
// HistoryEvents observer (never with an empty list). It sweeps
// once at start, then 30 s after each sweep ended, until it is asked to stop; a
// stop wakes a waiting thread at once.
//
// Example (set-up, right after the watcher):
//   auto sweeper = start_sweeper(SweeperContext{events, storage});
//   if (!sweeper) { *watcher = {}; return fail(sweeper.error().message()); }
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string_view>
#include <thread>

#include "clipboard/history_events.h"
#include "log/log.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace qv {

inline constexpr std::string_view kSweeperThreadName = "quorvik-expiry";
inline constexpr std::chrono::seconds kSweepInterval{30};

struct SweeperContext {
  std::shared_ptr<HistoryEvents> events;
  std::shared_ptr<Storage> storage;
  LogFile* log = &process_log();
  // The pause between the end of one sweep and the start of the next.
  std::chrono::milliseconds interval = kSweepInterval;
};

// Starts the thread; SweeperStart when it cannot be started. A stop request
// (destroying the thread does one) ends a waiting thread at once, a sweeping
// one after its sweep.
[[nodiscard]] std::expected<std::jthread, StorageError> start_sweeper(SweeperContext context);

// One sweep: deletes the expired entries and reports their ids. A failure is
// logged (SweepFailed), never returned.
void sweep_expired(Storage& storage, HistoryEvents& events, LogFile& log);

}  // namespace qv
