// File: clipboard/pending_copy.h
//
// The own-copy marker. copy_entry marks the history entry it is about to put on
// the clipboard; the watcher's next capture takes the mark and, when it is under
// 2 s old, moves that entry to the top instead of storing the text again.
//
// Example (copy_entry):
//   pending.set(entry_id, steady_clock.now());
//   if (auto written = clipboard.write_clipboard_text(text); !written) {
//     pending.clear();
//     return written.error();
//   }
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "base/clock.h"

namespace qv {

inline constexpr std::chrono::seconds kOwnCopyWindow{2};

class PendingCopy {
 public:
  struct Mark {
    std::int64_t entry_id;
    SteadyTime copied_at;
  };

  // Replaces any earlier mark.
  void set(std::int64_t entry_id, SteadyTime copied_at);
  void clear();
  // The mark, leaving the marker empty.
  std::optional<Mark> take();

 private:
  std::mutex mutex_;
  std::optional<Mark> mark_;
};

// Takes the mark (the marker is empty afterwards in every case) and gives its
// entry id when the mark is under 2 s old at `now`. A clock that reads earlier
// than the mark counts as no time elapsed.
std::optional<std::int64_t> take_recent_own_copy(PendingCopy& pending, SteadyTime now);

}  // namespace qv
