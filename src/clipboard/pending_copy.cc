/*
 * Holds at most one mark under a mutex. Taking it empties the slot in the same locked step, so one
 * mark accounts for at most one capture.
 */
#include "clipboard/pending_copy.h"

#include <utility>

namespace qv {
void PendingCopy::set(std::int64_t entry_id, SteadyTime copied_at) {
  std::lock_guard lock{mutex_};
  mark_ = Mark{entry_id, copied_at};
}

void PendingCopy::clear() {
  std::lock_guard lock{mutex_};
  mark_.reset();
}

std::optional<PendingCopy::Mark> PendingCopy::take() {
  std::lock_guard lock{mutex_};
  return std::exchange(mark_, std::nullopt);
}

std::optional<std::int64_t> take_recent_own_copy(PendingCopy& pending, SteadyTime now) {
  std::optional<PendingCopy::Mark> mark = pending.take();
  if (!mark) return std::nullopt;
  // Comparing first avoids a negative age; at exactly 2 s the mark is too old.
  auto elapsed = now > mark->copied_at ? now - mark->copied_at : SteadyTime::duration::zero();
  if (elapsed >= kOwnCopyWindow) return std::nullopt;
  return mark->entry_id;
}

}  // namespace qv
