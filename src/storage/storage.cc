#include "storage/storage.h"

#include <array>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "base/path_text.h"
#include "storage/sqlite_statement.h"

namespace qv {
namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kOpenFlags == 0x8046);

constexpr int kBusyTimeoutMs = 5'000;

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

struct CloseConnection {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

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

}  // namespace

Storage::Storage(std::filesystem::path path, sqlite3* db, const SystemClock& clock, PruneForm form)
    : path_(std::move(path)), db_(db), clock_(&clock), prune_form_(form) {}

Storage::~Storage() { sqlite3_close_v2(db_); }

LockedConnection Storage::lock() {
  return LockedConnection(std::unique_lock(mutex_), db_, *clock_, prune_form_);
}

StorageResult<std::shared_ptr<Storage>> open_database(const std::filesystem::path& path, const OpenOptions& options) {
  const std::string path_text = qv::path_text(path);
  if (path_text.find('\0') != std::string::npos) {
    return std::unexpected(StorageError::open(path_text, {"the path contains a NUL character", std::nullopt}));
  }

  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path_text.c_str(), &raw, kOpenFlags, nullptr);
  Connection db(raw);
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
  // prune then uses the statement that does not rely on the index.
  if (*version <= kSchemaVersion) (void)sql::exec(db.get(), kUnpinnedOrderIndex);
  PruneForm form = options.prune_form.value_or(has_unpinned_order_index(db.get()) ? PruneForm::kBoundary
                                                                                   : PruneForm::kNotIn);

  return std::shared_ptr<Storage>(new Storage(path, db.release(), *options.clock, form));
}

}  // namespace qv
