// File: clipboard/history_events.h
//
// What the watcher and the sweeper report as the history changes: an entry
// stored (or moved to the top), entries deleted. The program forwards both to
// the page as its events (commands/page_json.h); tests record them.
#pragma once

#include <cstdint>
#include <span>

#include "storage/history.h"

namespace qv {

class HistoryEvents {
 public:
  virtual ~HistoryEvents() = default;
  // An entry was saved, or moved to the top by the program's own copy. Called
  // on the watcher's thread once the entry is committed.
  virtual void entry_added(const StoredEntry& entry) = 0;
  // These entries expired and were deleted; never empty. Called on the
  // sweeper's thread.
  virtual void entries_removed(std::span<const std::int64_t> ids) = 0;
};

}  // namespace qv
