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

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>

#include "base/time_text.h"
#include "base/unique_handle.h"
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

  // Called after a delete removed rows: their text still sits in the
  // write-ahead log until the next truncating checkpoint. Cheap, so the
  // capture path may call it; the scrubber does the checkpoint.
  void note_text_deleted();

 private:
  friend bool scrub_deleted_text(Storage&);
  friend void run_scrubber(std::stop_token, Storage&, std::chrono::milliseconds);
  friend StorageResult<std::shared_ptr<Storage>> open_database(const std::filesystem::path&, const OpenOptions&);

  // sqlite3_close_v2, declared here so that SQLite's header stays in storage.
  static void close_connection(sqlite3* db);
  using Connection = UniqueHandle<sqlite3, close_connection>;

  Storage(std::filesystem::path path, Connection db, const SystemClock& clock, PruneForm form);

  std::filesystem::path path_;
  Connection db_;
  const SystemClock* clock_;
  PruneForm prune_form_;
  std::mutex mutex_;

  std::mutex deleted_mutex_;
  std::condition_variable_any deleted_changed_;
  bool text_deleted_ = false;
};

// The database file and the two files SQLite keeps beside it: "<path>-wal", "<path>-shm".
std::array<std::filesystem::path, 3> database_files(const std::filesystem::path& path);

// Opens the file read-write (creating it when missing), turns on extended
// result codes and a 5 s busy timeout, switches to WAL with synchronous NORMAL
// and secure delete, then applies the pending schema migrations, each in its
// own transaction. Fails with Open, Configure, InitSchemaVersion,
// ReadSchemaVersion or Migration; the connection is closed on failure.
[[nodiscard]] StorageResult<std::shared_ptr<Storage>> open_database(const std::filesystem::path& path,
                                                                    const OpenOptions& options = {});

// SQLite's quick check of the whole file: the first problem it reports, or
// the failure that stopped it; nothing when the file is sound. Reads only.
[[nodiscard]] std::optional<std::string> find_damage(Storage& storage);

// When rows were deleted since the last call, checkpoints the write-ahead log
// into the database file and truncates it, so that deleted text (already
// overwritten in the pages by secure delete) is gone from every file. Returns
// false when the checkpoint could not finish; the next deletion tries again.
bool scrub_deleted_text(Storage& storage);

inline constexpr std::string_view kScrubberThreadName = "quorvik-scrub";
// Deletes that come close together (a burst of prunes under a flood of
// captures) share one checkpoint.
inline constexpr std::chrono::milliseconds kScrubDelay{1000};

// Starts the thread that runs scrub_deleted_text `delay` after a deletion was
// noted. Destroying the thread stops it at once.
[[nodiscard]] std::jthread start_scrubber(std::shared_ptr<Storage> storage,
                                          std::chrono::milliseconds delay = kScrubDelay);

// The newest schema version this program knows.
inline constexpr std::int64_t kSchemaVersion = 5;

}  // namespace qv
