// File: storage/history.h
//
// The clipboard history table: saving a capture (with its expiry and the
// retention prune, in one transaction), moving an entry back to the top,
// listing, reading one text, pinning, deleting, clearing, re-applying the
// retention limit and sweeping expired rows. Every operation but prune_history
// locks the Storage for its whole unit of work.
//
// Entries whose expiry has passed are invisible to touch_entry, query_entries,
// get_entry_text and toggle_entry_pin at once, before delete_expired removes
// them; remove_entry, clear_entries and the prune still see them.
//
// Example:
//   auto saved = save_entry(storage, CapturedText{"hello", to_local(clock.now()), 42});
//   auto list = query_entries(storage, 200);   // pinned first, then the newest 200
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time_text.h"
#include "storage/captured_text.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace qv {

// One history row. Times are in the local time zone.
struct StoredEntry {
  std::int64_t id = 0;
  std::string text;
  OffsetDateTime captured_at;
  std::optional<std::uint32_t> sequence;
  bool pinned = false;
  std::optional<OffsetDateTime> expires_at;  // pinning clears it for good
  // Set when `text` holds only the first characters of the stored text
  // (query_entries with a text limit).
  bool text_truncated = false;

  friend bool operator==(const StoredEntry&, const StoredEntry&) = default;
};

// How long a capture that looks like a secret stays in the history.
inline constexpr std::chrono::seconds kSensitiveLifetime{180};

// Stores a new entry (never merged with an equal text), expiring
// kSensitiveLifetime after its capture when is_sensitive_text says so, and
// prunes the unpinned entries beyond the retention limit in the same
// transaction. Fails with Insert, ReadSettings or Prune; a failure leaves the
// table as it was.
[[nodiscard]] StorageResult<StoredEntry> save_entry(Storage& storage, CapturedText capture);

// Gives an unexpired entry the current time as its capture time, so it lists
// first in its group. EntryNotFound when missing or expired; Update; Timestamp.
// A failure changes nothing.
[[nodiscard]] StorageResult<StoredEntry> touch_entry(Storage& storage, std::int64_t id);

// Every pinned unexpired entry, then the newest `limit` unpinned unexpired
// ones; newest capture first within each group, the higher id first on equal
// times. Query or Timestamp; never a partial list. With `text_chars`, each
// text is read only up to that many characters (SQLite cuts it, so a long
// entry is never copied whole) and text_truncated tells which were cut.
[[nodiscard]] StorageResult<std::vector<StoredEntry>> query_entries(
    Storage& storage, std::uint32_t limit, std::optional<std::uint32_t> text_chars = std::nullopt);

// The text of an unexpired entry. EntryNotFound or Query.
[[nodiscard]] StorageResult<std::string> get_entry_text(Storage& storage, std::int64_t id);

// Flips the pinned flag of an unexpired entry; pinning clears its expiry.
// EntryNotFound when missing or expired; Update; Timestamp. A failure changes
// nothing.
[[nodiscard]] StorageResult<StoredEntry> toggle_entry_pin(Storage& storage, std::int64_t id);

// Deletes one entry, expired or not; a pinned one only when the setting
// delete_pinned_allowed is on. ReadSettings, EntryNotFound, Query,
// EntryPinned or Delete.
[[nodiscard]] StorageResult<void> remove_entry(Storage& storage, std::int64_t id);

// Deletes every entry, or only the unpinned ones unless delete_pinned_allowed
// is on; expired rows count. Returns how many went. ReadSettings or Delete.
[[nodiscard]] StorageResult<std::uint64_t> clear_entries(Storage& storage);

// Prunes to the stored retention limit (after it changed). ReadSettings or Prune.
[[nodiscard]] StorageResult<std::uint64_t> apply_retention_limit(Storage& storage);

// Deletes the unpinned entries beyond the newest `limit` (none when absent:
// unlimited), on a connection whose lock the caller holds. Pinned entries
// never count and are never deleted; expired ones that are still there count.
// The form defaults to the connection's. Returns how many went; Prune.
[[nodiscard]]
StorageResult<std::uint64_t> prune_history(LockedConnection& connection, std::optional<std::uint32_t> limit);
[[nodiscard]]
StorageResult<std::uint64_t> prune_history(LockedConnection& connection, std::optional<std::uint32_t> limit,
                                           PruneForm form);

// Deletes the entries whose expiry time is now or earlier and returns their
// ids in the order the delete gave them. Delete.
[[nodiscard]] StorageResult<std::vector<std::int64_t>> delete_expired(Storage& storage);

}  // namespace qv
