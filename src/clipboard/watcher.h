// File: clipboard/watcher.h
//
// The clipboard watcher: one thread, "quorvik-clipboard", that records the text
// any program (this one included) puts on the clipboard. For each change it
// skips what is not new (same sequence number, content marked as not for
// history, no text, the same text again within 400 ms), then either stores the
// text (save_entry) or, when copy_entry has just put a history entry back on the
// clipboard, moves that entry to the top (touch_entry). Each stored or moved
// entry is reported to the HistoryEvents observer. Failures after the start are
// logged and never stop the program.
//
// Example (set-up):
//   auto watcher = start_watcher(WatcherContext{clipboard, events, pending, storage});
//   if (!watcher) return fail(watcher.error().message());
//   ...                                  // the thread lives as shared state
//   *watcher = {};                       // stops and joins it
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <thread>

#include "clipboard/clipboard_access.h"
#include "clipboard/clipboard_error.h"
#include "clipboard/clipboard_port.h"
#include "clipboard/history_events.h"
#include "clipboard/pending_copy.h"
#include "log/log.h"
#include "storage/history.h"
#include "storage/storage.h"

namespace qv {

inline constexpr std::string_view kWatcherThreadName = "quorvik-clipboard";
// The same text read again within this window is the same copy.
inline constexpr std::chrono::milliseconds kRepeatWindow{400};

// What the watcher thread owns while it runs.
struct WatcherContext {
  std::shared_ptr<ClipboardAccess> clipboard;
  std::shared_ptr<HistoryEvents> events;
  std::shared_ptr<PendingCopy> pending;
  std::shared_ptr<Storage> storage;
  // The 400 ms and 2 s windows; captured_at comes from the ClipboardAccess's clock.
  const SteadyClock* steady_clock = &SteadyClock::real();
  LogFile* log = &process_log();
};

// Starts the thread and blocks until it reports: the running thread once it
// listens for changes, or ListenerInit (the listener could not be set up),
// ThreadStart or ThreadGone. Content already on the clipboard is never recorded.
// A stop request (destroying the thread does one) posts the stop to the
// watcher's wait; an update in hand, a store in progress included, completes
// first.
[[nodiscard]] std::expected<std::jthread, ClipboardError> start_watcher(WatcherContext context);

}  // namespace qv
