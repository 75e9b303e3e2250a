#include "storage/history.h"

#include <initializer_list>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/try.h"
#include "sensitive/sensitive.h"
#include "storage/row_reader.h"
#include "storage/settings.h"
#include "storage/sqlite_statement.h"

namespace qv {
namespace {

using Kind = StorageError::Kind;

// Keeps the statement texts next to each other: the queries that hide expired
// rows all use the same condition.
constexpr const char* kInsertEntry =
    "INSERT INTO clipboard_history (text, captured_at, sequence, expires_at) VALUES (?1, ?2, ?3, ?4)";

constexpr const char* kTouchEntry =
    "UPDATE clipboard_history SET captured_at = :captured_at "
    "WHERE id = :id AND (expires_at IS NULL OR expires_at > :now) "
    "RETURNING id, text, captured_at, sequence, pinned, expires_at";

// {0} is the text as read and {1} what follows expires_at: the whole text and
// nothing, or its first :chars characters and whether it is longer.
constexpr std::string_view kQueryEntries =
    "SELECT id, {0}, captured_at, sequence, pinned, expires_at{1} FROM clipboard_history "
    "WHERE pinned = 1 AND (expires_at IS NULL OR expires_at > :now) "
    "UNION ALL "
    "SELECT id, {0}, captured_at, sequence, pinned, expires_at{1} FROM ( "
    "SELECT id, text, captured_at, sequence, pinned, expires_at FROM clipboard_history "
    "WHERE pinned = 0 AND (expires_at IS NULL OR expires_at > :now) "
    "ORDER BY captured_at DESC, id DESC LIMIT :limit ) "
    "ORDER BY pinned DESC, captured_at DESC, id DESC";

constexpr const char* kGetEntryText =
    "SELECT text FROM clipboard_history WHERE id = :id AND (expires_at IS NULL OR expires_at > :now)";

constexpr const char* kToggleEntryPin =
    "UPDATE clipboard_history SET pinned = NOT pinned, "
    "expires_at = CASE WHEN pinned = 0 THEN NULL ELSE expires_at END "
    "WHERE id = :id AND (expires_at IS NULL OR expires_at > :now) "
    "RETURNING id, text, captured_at, sequence, pinned, expires_at";

constexpr const char* kEntryPinned = "SELECT pinned FROM clipboard_history WHERE id = ?1";
constexpr const char* kDeleteEntry = "DELETE FROM clipboard_history WHERE id = ?1";
constexpr const char* kDeleteAllEntries = "DELETE FROM clipboard_history";
constexpr const char* kDeleteUnpinnedEntries = "DELETE FROM clipboard_history WHERE pinned = 0";

// The reference form: keep the newest n unpinned rows, delete the other
// unpinned ones. Its outer delete visits every unpinned row.
constexpr const char* kPruneNotIn =
    "DELETE FROM clipboard_history WHERE pinned = 0 AND id NOT IN ( "
    "SELECT id FROM clipboard_history WHERE pinned = 0 ORDER BY captured_at DESC, id DESC LIMIT ?1 )";

// The same rows, counted from the other end: with c unpinned rows and a limit
// of n, the c - n oldest go, that is the (c - n)-th oldest unpinned row and
// every unpinned row ordered before it under (captured_at, id). The row-value
// comparison orders exactly as the ORDER BY does (same storage-class order,
// same collation). Served by the unpinned (captured_at, id) index: a walk of
// only the rows that go, however large the limit or the table.
constexpr const char* kPruneOldest =
    "DELETE FROM clipboard_history WHERE pinned = 0 AND (captured_at, id) <= ( "
    "SELECT captured_at, id FROM clipboard_history WHERE pinned = 0 "
    "ORDER BY captured_at ASC, id ASC LIMIT 1 OFFSET ?1 )";

constexpr const char* kUnpinnedCount = "SELECT n FROM temp.unpinned_rows WHERE counted_at_version IS ?1";
constexpr const char* kRecountUnpinned =
    "UPDATE temp.unpinned_rows SET n = (SELECT count(*) FROM clipboard_history WHERE pinned = 0), "
    "counted_at_version = ?1";

constexpr const char* kDeleteExpired =
    "DELETE FROM clipboard_history WHERE expires_at IS NOT NULL AND expires_at <= :now RETURNING id";

auto fail(Kind kind, StorageCause cause) { return std::unexpected(StorageError::database(kind, std::move(cause))); }

// Reads id, text, captured_at, sequence, pinned, expires_at in that order. A
// value of the wrong storage class (or a sequence outside 32 bits) makes the
// row unmappable, reported as `unmappable`.
[[nodiscard]] StorageResult<StoredEntry> map_entry_row(const sql::Statement& stmt, Kind unmappable) {
  StoredEntry entry;
  entry.id = TRY(sql::read_int64(stmt, 0, unmappable));
  entry.text = TRY(sql::read_text(stmt, 1, unmappable));
  entry.captured_at = TRY(sql::read_time(stmt, 2, entry.id, unmappable));
  if (stmt.column_type(3) != SQLITE_NULL) {
    std::int64_t sequence = TRY(sql::read_int64(stmt, 3, unmappable));
    if (sequence < 0 || sequence > std::numeric_limits<std::uint32_t>::max()) {
      return fail(unmappable, {fmt::format("column 3 (sequence) holds {}, outside 0..4294967295", sequence),
                               std::nullopt});
    }
    entry.sequence = static_cast<std::uint32_t>(sequence);
  }
  entry.pinned = TRY(sql::read_int64(stmt, 4, unmappable)) != 0;
  if (stmt.column_type(5) != SQLITE_NULL) entry.expires_at = TRY(sql::read_time(stmt, 5, entry.id, unmappable));
  return entry;
}

// The history list's row: the entry with a possibly cut text, then (when the
// text was read with a limit) whether it was cut.
[[nodiscard]] StorageResult<StoredEntry> map_listed_row(const sql::Statement& stmt, bool limited) {
  StoredEntry entry = TRY(map_entry_row(stmt, Kind::kQuery));
  if (limited) entry.text_truncated = TRY(sql::read_int64(stmt, 6, Kind::kQuery)) != 0;
  return entry;
}

// Runs an UPDATE ... RETURNING of one entry: the returned row, EntryNotFound
// when nothing matched, Update for any other failure. SQLite makes the change
// before the row comes back, so a row that cannot be read back (a damaged time
// or value) would leave the change in place behind a reported failure: pinning
// would even clear a secret's expiry for good. The transaction undoes it.
[[nodiscard]] StorageResult<StoredEntry> update_one(LockedConnection& connection, const char* statement,
                                                    std::initializer_list<std::pair<const char*, sql::Value>> named,
                                                    std::int64_t id) {
  sqlite3* db = connection.handle();
  auto transaction = sql::Transaction::begin(db);
  if (!transaction) return fail(Kind::kUpdate, std::move(transaction).error());
  auto stmt = sql::Statement::prepare(db, statement, named);
  if (!stmt) return fail(Kind::kUpdate, std::move(stmt).error());
  auto row = stmt->step();
  if (!row) return fail(Kind::kUpdate, std::move(row).error());
  if (!*row) return std::unexpected(StorageError::entry_not_found(id));
  StoredEntry entry = TRY(map_entry_row(*stmt, Kind::kUpdate));
  if (auto finished = stmt->run(); !finished) return fail(Kind::kUpdate, std::move(finished).error());
  if (auto committed = transaction->commit(); !committed) return fail(Kind::kUpdate, std::move(committed).error());
  return entry;
}

// The entry's pinned flag; the statement is finished before the caller
// changes the table.
[[nodiscard]] StorageResult<bool> entry_is_pinned(sqlite3* db, std::int64_t id) {
  auto check = sql::Statement::prepare(db, kEntryPinned, {id});
  if (!check) return fail(Kind::kQuery, std::move(check).error());
  auto row = check->step();
  if (!row) return fail(Kind::kQuery, std::move(row).error());
  if (!*row) return std::unexpected(StorageError::entry_not_found(id));
  return TRY(sql::read_int64(*check, 0, Kind::kQuery)) != 0;
}

[[nodiscard]] StorageResult<std::uint64_t> run_delete(sqlite3* db, const char* sql, Kind kind,
                                                      std::initializer_list<sql::Value> positional = {}) {
  auto stmt = sql::Statement::prepare(db, sql, positional);
  if (!stmt) return fail(kind, std::move(stmt).error());
  if (auto done = stmt->run(); !done) return fail(kind, std::move(done).error());
  return static_cast<std::uint64_t>(sqlite3_changes64(db));
}

// The first row's integer, or nothing when there is no row.
[[nodiscard]] StorageResult<std::optional<std::int64_t>> read_one_int(sqlite3* db, const char* sql,
                                                                      std::initializer_list<sql::Value> positional = {}) {
  auto stmt = sql::Statement::prepare(db, sql, positional);
  if (!stmt) return fail(Kind::kPrune, std::move(stmt).error());
  auto row = stmt->step();
  if (!row) return fail(Kind::kPrune, std::move(row).error());
  if (!*row) return std::optional<std::int64_t>();
  return stmt->column_int64(0);
}

// The number of unpinned rows, from the counter the connection's triggers keep;
// counted afresh (once) after another connection committed.
[[nodiscard]] StorageResult<std::int64_t> current_unpinned_count(sqlite3* db) {
  const std::optional<std::int64_t> version = TRY(read_one_int(db, "PRAGMA data_version"));
  if (!version) return fail(Kind::kPrune, {"PRAGMA data_version gave no row", std::nullopt});
  if (auto counted = TRY(read_one_int(db, kUnpinnedCount, {*version}))) return *counted;
  TRY(run_delete(db, kRecountUnpinned, Kind::kPrune, {*version}));
  const std::optional<std::int64_t> counted = TRY(read_one_int(db, kUnpinnedCount, {*version}));
  if (!counted) return fail(Kind::kPrune, {"the unpinned row counter is missing", std::nullopt});
  return *counted;
}

}  // namespace

StorageResult<StoredEntry> save_entry(Storage& storage, CapturedText capture) {
  // Pattern matching can take a while on a large text; it runs before the
  // lock so other storage users are not held up.
  std::optional<OffsetDateTime> expires_at;
  if (is_sensitive_text(capture.text)) expires_at = to_local(capture.captured_at.instant + kSensitiveLifetime);

  const std::string captured_text = format_utc_time_text(capture.captured_at.instant);
  const std::string expires_text = expires_at ? format_utc_time_text(expires_at->instant) : std::string();

  LockedConnection connection = storage.lock();
  sqlite3* db = connection.handle();
  auto transaction = sql::Transaction::begin(db);
  if (!transaction) return fail(Kind::kInsert, std::move(transaction).error());

  auto insert = sql::Statement::prepare(
      db, kInsertEntry,
      {sql::Borrowed{capture.text}, std::string_view(captured_text),
       capture.sequence ? sql::Value(static_cast<std::int64_t>(*capture.sequence)) : sql::Value(nullptr),
       expires_at ? sql::Value(std::string_view(expires_text)) : sql::Value(nullptr)});
  if (!insert) return fail(Kind::kInsert, std::move(insert).error());
  if (auto inserted = insert->run(); !inserted) return fail(Kind::kInsert, std::move(inserted).error());
  const std::int64_t id = sqlite3_last_insert_rowid(db);

  AppSettings settings = TRY(query_app_settings(connection));
  const std::uint64_t pruned = TRY(prune_history(connection, settings.history_retention_limit));

  if (auto committed = transaction->commit(); !committed) return fail(Kind::kInsert, std::move(committed).error());
  if (pruned > 0) storage.note_text_deleted();
  // The capture is ours: its text moves into the entry.
  return StoredEntry{id, std::move(capture.text), capture.captured_at, capture.sequence, false, expires_at};
}

StorageResult<StoredEntry> touch_entry(Storage& storage, std::int64_t id) {
  LockedConnection connection = storage.lock();
  // Two readings, as the capture time and "now" are distinct instants.
  const std::string captured_at = format_utc_time_text(connection.clock().now());
  const std::string now = format_utc_time_text(connection.clock().now());
  return update_one(connection, kTouchEntry,
                    {{":captured_at", std::string_view(captured_at)}, {":id", id}, {":now", std::string_view(now)}},
                    id);
}

StorageResult<std::vector<StoredEntry>> query_entries(Storage& storage, std::uint32_t limit,
                                                      std::optional<std::uint32_t> text_chars) {
  const std::string sql =
      text_chars ? fmt::format(kQueryEntries, "substr(text, 1, :chars)", ", length(text) > :chars")
                 : fmt::format(kQueryEntries, "text", "");
  LockedConnection connection = storage.lock();
  const std::string now = format_utc_time_text(connection.clock().now());
  auto stmt = text_chars ? sql::Statement::prepare(connection.handle(), sql.c_str(),
                                                   {{":now", std::string_view(now)},
                                                    {":limit", std::int64_t{limit}},
                                                    {":chars", std::int64_t{*text_chars}}})
                         : sql::Statement::prepare(connection.handle(), sql.c_str(),
                                                   {{":now", std::string_view(now)}, {":limit", std::int64_t{limit}}});
  if (!stmt) return fail(Kind::kQuery, std::move(stmt).error());
  std::vector<StoredEntry> entries;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(Kind::kQuery, std::move(row).error());
    if (!*row) break;
    entries.push_back(TRY(map_listed_row(*stmt, text_chars.has_value())));
  }
  return entries;
}

StorageResult<std::string> get_entry_text(Storage& storage, std::int64_t id) {
  LockedConnection connection = storage.lock();
  const std::string now = format_utc_time_text(connection.clock().now());
  auto stmt = sql::Statement::prepare(connection.handle(), kGetEntryText,
                                      {{":id", id}, {":now", std::string_view(now)}});
  if (!stmt) return fail(Kind::kQuery, std::move(stmt).error());
  auto row = stmt->step();
  if (!row) return fail(Kind::kQuery, std::move(row).error());
  if (!*row) return std::unexpected(StorageError::entry_not_found(id));
  return sql::read_text(*stmt, 0, Kind::kQuery);
}

StorageResult<StoredEntry> toggle_entry_pin(Storage& storage, std::int64_t id) {
  LockedConnection connection = storage.lock();
  const std::string now = format_utc_time_text(connection.clock().now());
  return update_one(connection, kToggleEntryPin, {{":id", id}, {":now", std::string_view(now)}}, id);
}

StorageResult<void> remove_entry(Storage& storage, std::int64_t id) {
  LockedConnection connection = storage.lock();
  sqlite3* db = connection.handle();
  const AppSettings settings = TRY(query_app_settings(connection));

  // No transaction: the lock keeps the check and the delete together.
  const bool pinned = TRY(entry_is_pinned(db, id));
  if (pinned && !settings.delete_pinned_allowed) return std::unexpected(StorageError::entry_pinned(id));

  auto remove = sql::Statement::prepare(db, kDeleteEntry, {id});
  if (!remove) return fail(Kind::kDelete, std::move(remove).error());
  if (auto removed = remove->run(); !removed) return fail(Kind::kDelete, std::move(removed).error());
  storage.note_text_deleted();
  return {};
}

StorageResult<std::uint64_t> clear_entries(Storage& storage) {
  LockedConnection connection = storage.lock();
  const AppSettings settings = TRY(query_app_settings(connection));
  const std::uint64_t deleted = TRY(run_delete(
      connection.handle(), settings.delete_pinned_allowed ? kDeleteAllEntries : kDeleteUnpinnedEntries, Kind::kDelete));
  if (deleted > 0) storage.note_text_deleted();
  return deleted;
}

StorageResult<std::uint64_t> apply_retention_limit(Storage& storage) {
  LockedConnection connection = storage.lock();
  const AppSettings settings = TRY(query_app_settings(connection));
  const std::uint64_t pruned = TRY(prune_history(connection, settings.history_retention_limit));
  if (pruned > 0) storage.note_text_deleted();
  return pruned;
}

StorageResult<std::uint64_t> prune_history(LockedConnection& connection, std::optional<std::uint32_t> limit) {
  return prune_history(connection, limit, connection.prune_form());
}

StorageResult<std::uint64_t> prune_history(LockedConnection& connection, std::optional<std::uint32_t> limit,
                                           PruneForm form) {
  if (!limit) return 0;
  sqlite3* db = connection.handle();
  if (form == PruneForm::kNotIn) return run_delete(db, kPruneNotIn, Kind::kPrune, {std::int64_t{*limit}});

  const std::int64_t unpinned = TRY(current_unpinned_count(db));
  if (unpinned <= std::int64_t{*limit}) return 0;
  return run_delete(db, kPruneOldest, Kind::kPrune, {unpinned - std::int64_t{*limit} - 1});
}

StorageResult<std::vector<std::int64_t>> delete_expired(Storage& storage) {
  LockedConnection connection = storage.lock();
  const std::string now = format_utc_time_text(connection.clock().now());
  auto stmt = sql::Statement::prepare(connection.handle(), kDeleteExpired, {{":now", std::string_view(now)}});
  if (!stmt) return fail(Kind::kDelete, std::move(stmt).error());
  std::vector<std::int64_t> ids;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(Kind::kDelete, std::move(row).error());
    if (!*row) break;
    ids.push_back(TRY(sql::read_int64(*stmt, 0, Kind::kDelete)));
  }
  if (!ids.empty()) storage.note_text_deleted();
  return ids;
}

}  // namespace qv
