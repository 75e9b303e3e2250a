#include "storage/storage.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include <sqlite3.h>

#include "base/owner_only.h"
#include "base/path_text.h"
#include "base/thread_name.h"
#include "base/unique_handle.h"
#include "storage/row_reader.h"
#include "storage/sqlite_statement.h"

namespace qv {
namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kOpenFlags == 0x8046);

constexpr int kBusyTimeoutMs = 5'000;

// SQLite on Windows serves names longer than MAX_PATH (the data folder may
// take the \\?\ form) only through this VFS; elsewhere the default serves all.
const char* long_path_vfs() {
  static const char* const vfs = sqlite3_vfs_find("win32-longpath") != nullptr ? "win32-longpath" : nullptr;
  return vfs;
}

constexpr const char* kPragmas =
    "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA secure_delete = ON;";

constexpr const char* kCreateSchemaVersion =
    "CREATE TABLE IF NOT EXISTS schema_version ( version INTEGER PRIMARY KEY, name TEXT NOT NULL, "
    "applied_at TEXT NOT NULL )";

struct Migration {
  std::int64_t version;
  const char* name;
  const char* sql;
};

// The whole history of the schema. Never edit an entry: files out there were
// built by it. A change to the schema is a new entry at the end.
constexpr std::array<Migration, 5> kMigrations{{
    {1, "create_clipboard_history",
     "CREATE TABLE clipboard_history ( id INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT NOT NULL, "
     "captured_at TEXT NOT NULL, sequence INTEGER );"
     "CREATE INDEX idx_clipboard_history_captured_at ON clipboard_history (captured_at DESC);"},
    {2, "add_pinned_to_clipboard_history",
     "ALTER TABLE clipboard_history ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0;"
     "CREATE INDEX idx_clipboard_history_pinned ON clipboard_history (captured_at DESC) WHERE pinned = 1;"},
    {3, "create_snippets",
     "CREATE TABLE snippets ( id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
     "template TEXT NOT NULL, created_at TEXT NOT NULL );"
     "CREATE INDEX idx_snippets_created_at ON snippets (created_at DESC);"},
    {4, "create_settings", "CREATE TABLE settings ( key TEXT PRIMARY KEY, value TEXT NOT NULL );"},
    {5, "add_expires_at_to_clipboard_history",
     "ALTER TABLE clipboard_history ADD COLUMN expires_at TEXT;"
     "CREATE INDEX idx_clipboard_history_expires_at ON clipboard_history (expires_at) "
     "WHERE expires_at IS NOT NULL;"},
}};
static_assert(kMigrations.back().version == kSchemaVersion);

// Serves the retention prune and the unpinned half of the history list: both
// walk the unpinned rows newest first, (captured_at, id) being their order.
// Without it a prune visits every row, pinned ones included. It is not a
// migration: it changes no stored data, files without it work the same
// (only slower), and it is made only on the schema version this program knows.
constexpr const char* kUnpinnedOrderIndex =
    "CREATE INDEX IF NOT EXISTS idx_clipboard_history_unpinned_order ON clipboard_history (captured_at, id) "
    "WHERE pinned = 0";

// A running count of the unpinned rows, so the prune knows how many rows are
// beyond the limit without walking the limit's worth of index entries. Temp
// objects live on this connection only: nothing is added to the file, and
// every change made through this connection (deletes, pins, clears, the
// sweeper) keeps the count right, inside the same transaction. Changes by
// other connections are caught by "PRAGMA data_version" before each prune: the
// counter keeps the version it was counted at, in the same transactions, so a
// rolled-back recount is never taken for a current one.
constexpr const char* kUnpinnedCounter =
    "CREATE TEMP TABLE IF NOT EXISTS unpinned_rows (n INTEGER NOT NULL, counted_at_version INTEGER);"
    "CREATE TEMP TRIGGER IF NOT EXISTS unpinned_rows_insert AFTER INSERT ON main.clipboard_history "
    "WHEN NEW.pinned = 0 BEGIN UPDATE unpinned_rows SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS unpinned_rows_delete AFTER DELETE ON main.clipboard_history "
    "WHEN OLD.pinned = 0 BEGIN UPDATE unpinned_rows SET n = n - 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS unpinned_rows_update AFTER UPDATE OF pinned ON main.clipboard_history "
    "WHEN coalesce(OLD.pinned = 0, 0) <> coalesce(NEW.pinned = 0, 0) "
    "BEGIN UPDATE unpinned_rows SET n = n + coalesce(NEW.pinned = 0, 0) - coalesce(OLD.pinned = 0, 0); END;"
    "INSERT INTO unpinned_rows (n, counted_at_version) VALUES (0, NULL);";

[[nodiscard]] std::expected<void, StorageError> apply_migration(sqlite3* db, const Migration& migration,
                                                                const SystemClock& clock) {
  auto fail = [&](StorageCause cause) {
    return std::unexpected(StorageError::migration(migration.version, migration.name, std::move(cause)));
  };
  auto transaction = sql::Transaction::begin(db);
  if (!transaction) return fail(std::move(transaction).error());
  if (auto applied = sql::exec(db, migration.sql); !applied) return fail(std::move(applied).error());
  const std::string applied_at = format_utc_time_text(clock.now());
  auto record = sql::Statement::prepare(
      db, "INSERT INTO schema_version (version, name, applied_at) VALUES (?1, ?2, ?3)",
      {migration.version, std::string_view(migration.name), std::string_view(applied_at)});
  if (!record) return fail(std::move(record).error());
  if (auto recorded = record->run(); !recorded) return fail(std::move(recorded).error());
  if (auto committed = transaction->commit(); !committed) return fail(std::move(committed).error());
  return {};
}

[[nodiscard]] std::expected<std::int64_t, StorageCause> read_schema_version(sqlite3* db) {
  auto stmt = sql::Statement::prepare(db, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  auto row = stmt->step();
  if (!row) return std::unexpected(std::move(row).error());
  if (!*row || stmt->column_type(0) != SQLITE_INTEGER) {
    return std::unexpected(sql::unreadable_column(*stmt, 0, "an integer"));
  }
  return stmt->column_int64(0);
}

bool has_unpinned_order_index(sqlite3* db) {
  auto stmt = sql::Statement::prepare(
      db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'idx_clipboard_history_unpinned_order'");
  if (!stmt) return false;
  auto row = stmt->step();
  return row && *row;
}

// The history holds whatever the user copied, passwords included: nobody but
// the owner may read the file. SQLite gives the -wal and -shm files the mode of
// the database file, so making that one private before the open covers all
// three; the side files of an older run are set too. Best effort: a file
// system without modes (or a URI name) opens the same.
void make_database_files_private(const std::filesystem::path& path, std::string_view text) {
  namespace fs = std::filesystem;
  if (text.starts_with("file:") || text.empty() || text == ":memory:") return;
  std::error_code error;
  if (!fs::exists(path, error) && !error) std::ofstream(path, std::ios::binary | std::ios::app);
  for (const fs::path& file : database_files(path)) {
    // Only files: a folder in the file's place is left for the open to report.
    if (fs::is_regular_file(file, error)) {
      make_owner_only(file, error);
    }
  }
}

}  // namespace

std::array<std::filesystem::path, 3> database_files(const std::filesystem::path& path) {
  // Appended to the path itself: a detour through narrow text would take a
  // Windows name through the ANSI code page.
  std::array<std::filesystem::path, 3> files{path, path, path};
  files[1] += "-wal";
  files[2] += "-shm";
  return files;
}

void Storage::close_connection(sqlite3* db) { sqlite3_close_v2(db); }

Storage::Storage(std::filesystem::path path, Connection db, const SystemClock& clock, PruneForm form)
    : path_(std::move(path)), db_(std::move(db)), clock_(&clock), prune_form_(form) {}

Storage::~Storage() = default;

LockedConnection Storage::lock() {
  return LockedConnection(std::unique_lock(mutex_), db_.get(), *clock_, prune_form_);
}

void Storage::note_text_deleted() {
  {
    std::lock_guard guard(deleted_mutex_);
    text_deleted_ = true;
  }
  deleted_changed_.notify_all();
}

std::optional<std::string> find_damage(Storage& storage) {
  LockedConnection connection = storage.lock();
  auto check = sql::Statement::prepare(connection.handle(), "PRAGMA quick_check(1)");
  if (!check) return check.error().message;
  auto row = check->step();
  if (!row) return row.error().message;
  if (!*row) return "the check gave no answer";
  auto result = sql::read_text(*check, 0, StorageError::Kind::kQuery);
  if (!result) return result.error().message();
  if (*result == "ok") return std::nullopt;
  // SQLite puts the database name on a line of its own; keep the report on one.
  std::ranges::replace(*result, '\n', ' ');
  return *result;
}

bool scrub_deleted_text(Storage& storage) {
  {
    std::lock_guard guard(storage.deleted_mutex_);
    if (!storage.text_deleted_) return true;
    storage.text_deleted_ = false;
  }
  LockedConnection connection = storage.lock();
  int wal_frames = 0;
  int checkpointed = 0;
  const int rc = sqlite3_wal_checkpoint_v2(connection.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, &wal_frames,
                                           &checkpointed);
  return rc == SQLITE_OK;
}

void run_scrubber(std::stop_token stop, Storage& storage, std::chrono::milliseconds delay) {
  std::unique_lock guard(storage.deleted_mutex_);
  while (storage.deleted_changed_.wait(guard, stop, [&] { return storage.text_deleted_; })) {
    // Let a burst of deletes finish first; a stop ends the wait at once.
    (void)storage.deleted_changed_.wait_for(guard, stop, delay, [] { return false; });
    guard.unlock();
    (void)scrub_deleted_text(storage);
    guard.lock();
    if (stop.stop_requested()) return;
  }
  // Stopping with a deletion still pending: scrub now rather than leave the
  // text on disk until the next start.
  guard.unlock();
  (void)scrub_deleted_text(storage);
}

std::jthread start_scrubber(std::shared_ptr<Storage> storage, std::chrono::milliseconds delay) {
  return std::jthread([storage = std::move(storage), delay](std::stop_token stop) {
    set_current_thread_name(kScrubberThreadName);
    // A log left by a run that was killed may still hold deleted text.
    storage->note_text_deleted();
    run_scrubber(stop, *storage, delay);
  });
}

StorageResult<std::shared_ptr<Storage>> open_database(const std::filesystem::path& path, const OpenOptions& options) {
  const std::string path_text = qv::path_text(path);
  if (path_text.find('\0') != std::string::npos) {
    return std::unexpected(StorageError::open(path_text, {"the path contains a NUL character", std::nullopt}));
  }
  if (!path_has_exact_text(path)) {
    return std::unexpected(StorageError::open(path_text, {"the path is not valid Unicode", std::nullopt}));
  }

  make_database_files_private(path, path_text);

  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path_text.c_str(), &raw, kOpenFlags, long_path_vfs());
  Storage::Connection db(raw);
  if (rc != SQLITE_OK) {
    StorageCause cause = db ? sql::last_error(db.get()) : StorageCause{sqlite3_errstr(rc), rc};
    return std::unexpected(StorageError::open(path_text, std::move(cause)));
  }
  if (sqlite3_extended_result_codes(db.get(), 1) != SQLITE_OK ||
      sqlite3_busy_timeout(db.get(), kBusyTimeoutMs) != SQLITE_OK) {
    return std::unexpected(StorageError::open(path_text, sql::last_error(db.get())));
  }

  if (auto configured = sql::exec(db.get(), kPragmas); !configured) {
    return std::unexpected(StorageError::database(StorageError::Kind::kConfigure, std::move(configured).error()));
  }
  if (auto created = sql::exec(db.get(), kCreateSchemaVersion); !created) {
    return std::unexpected(
        StorageError::database(StorageError::Kind::kInitSchemaVersion, std::move(created).error()));
  }
  auto version = read_schema_version(db.get());
  if (!version) {
    return std::unexpected(
        StorageError::database(StorageError::Kind::kReadSchemaVersion, std::move(version).error()));
  }

  for (const Migration& migration : kMigrations) {
    if (migration.version <= *version) continue;
    if (auto applied = apply_migration(db.get(), migration, *options.clock); !applied) {
      return std::unexpected(std::move(applied).error());
    }
  }

  // A file from a newer program keeps the schema that program gave it. A
  // failure here costs speed only, so it does not stop the program: the
  // prune then uses the statement that needs neither the index nor the count.
  bool counted = false;
  if (*version <= kSchemaVersion) {
    (void)sql::exec(db.get(), kUnpinnedOrderIndex);
    counted = sql::exec(db.get(), kUnpinnedCounter).has_value();
  }
  PruneForm form = options.prune_form.value_or(counted && has_unpinned_order_index(db.get()) ? PruneForm::kCounted
                                                                                             : PruneForm::kNotIn);

  return std::shared_ptr<Storage>(new Storage(path, std::move(db), *options.clock, form));
}

}  // namespace qv
