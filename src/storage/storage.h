// File: storage/storage.h
//
// The history database: one SQLite file, one connection, one mutex.
// open_database opens (or creates) the file, configures the connection and
// brings the schema up to date; the operations in history.h, settings.h and
// snippets.h take the Storage and lock it themselves.
//
// Example:
//   auto storage = open_database(data_dir / "quorvik.db");   // shared_ptr<Storage>
//   if (!storage) return fail(storage.error().message());
//   auto entries = query_entries(**storage, 200);
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "base/time_text.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace qv {

// How prune_history finds the rows beyond the retention limit. Both delete the
// same rows. kCounted reads a running count of the unpinned rows (kept by
// temporary triggers on this connection) and deletes the count - limit oldest
// ones, touching only those, whatever the limit and the table size; kNotIn is
// the plain "id NOT IN (newest n)" statement, kept as the reference the other
// is checked and measured against.
enum class PruneForm : std::uint8_t { kCounted, kNotIn };

struct OpenOptions {
  // Gives every "now" of the storage operations; must outlive the Storage.
  const SystemClock* clock = &SystemClock::real();
  // Absent: kCounted when the unpinned-order index and the row counter are
  // there, else kNotIn (without that index the oldest-first walk would visit
  // the pinned rows too).
  std::optional<PruneForm> prune_form;
};

class Storage;

// The connection with the Storage lock held; the lock is released when this
// goes away. The steps that combine under one lock (query_settings,
// prune_history) take it; everything else takes the Storage and locks itself.
class LockedConnection {
 public:
  sqlite3* handle() const { return db_; }
  const SystemClock& clock() const { return *clock_; }
  PruneForm prune_form() const { return prune_form_; }

 private:
  friend class Storage;
  LockedConnection(std::unique_lock<std::mutex> guard, sqlite3* db, const SystemClock& clock, PruneForm form)
      : guard_(std::move(guard)), db_(db), clock_(&clock), prune_form_(form) {}

  std::unique_lock<std::mutex> guard_;
  sqlite3* db_;
  const SystemClock* clock_;
  PruneForm prune_form_;
};

// One per process, shared by the command layer, the watcher and the sweeper.
// A thread that fails while holding the lock releases it as it unwinds, so the
// store stays usable.
class Storage {
 public:
  ~Storage();
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  // The path given to open_database.
  const std::filesystem::path& path() const { return path_; }

  // Blocks until no other operation holds the connection.
  LockedConnection lock();

 private:
  friend StorageResult<std::shared_ptr<Storage>> open_database(const std::filesystem::path&, const OpenOptions&);
  Storage(std::filesystem::path path, sqlite3* db, const SystemClock& clock, PruneForm form);

  std::filesystem::path path_;
  sqlite3* db_;
  const SystemClock* clock_;
  PruneForm prune_form_;
  std::mutex mutex_;
};

// Opens the file read-write (creating it when missing), turns on extended
// result codes and a 5 s busy timeout, switches to WAL with synchronous NORMAL
// and secure delete, then applies the pending schema migrations, each in its
// own transaction. Fails with Open, Configure, InitSchemaVersion,
// ReadSchemaVersion or Migration; the connection is closed on failure.
[[nodiscard]] StorageResult<std::shared_ptr<Storage>> open_database(const std::filesystem::path& path,
                                                                    const OpenOptions& options = {});

// The newest schema version this program knows.
inline constexpr std::int64_t kSchemaVersion = 5;

}  // namespace qv
