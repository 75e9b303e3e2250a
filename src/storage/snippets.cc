/*
 * Lists, adds, deletes and reads snippets, with each operation holding the storage lock from start
 * to finish. Rows from the list query and from the insert pass through the same mapping, so a new
 * snippet has the same form as a listed one. SQLite failures are wrapped in the kind of the
 * operation that met them, while an id without a row gets its own error.
 */
#include "storage/snippets.h"

#include <utility>

#include "base/try.h"
#include "storage/row_reader.h"
#include "storage/sqlite_statement.h"

namespace qv {
namespace {

using Kind = StorageError::Kind;

// created_at is compared as text, so newest first depends on the rows sharing the format
// insert_snippet writes.
constexpr const char* kQuerySnippets =
    "SELECT id, name, template, created_at FROM snippets ORDER BY created_at DESC, id DESC";
// RETURNING must list the columns in the same order as kQuerySnippets, because map_snippet_row
// reads them by position.
constexpr const char* kInsertSnippet =
    "INSERT INTO snippets (name, template, created_at) VALUES (?1, ?2, ?3) RETURNING id, name, template, created_at";
constexpr const char* kRemoveSnippet = "DELETE FROM snippets WHERE id = ?1";
constexpr const char* kGetSnippetTemplate = "SELECT template FROM snippets WHERE id = ?1";

auto fail(Kind kind, StorageCause cause) { return std::unexpected(StorageError::database(kind, std::move(cause))); }

// Reads id, name, template, created_at in that order.
[[nodiscard]] StorageResult<StoredSnippet> map_snippet_row(const sql::Statement& stmt, Kind unmappable) {
  StoredSnippet snippet;
  // The id comes first because read_time needs it to name the row whose time is bad.
  snippet.id = TRY(sql::read_int64(stmt, 0, unmappable));
  snippet.name = TRY(sql::read_text(stmt, 1, unmappable));
  snippet.template_text = TRY(sql::read_text(stmt, 2, unmappable));
  snippet.created_at = TRY(sql::read_time(stmt, 3, snippet.id, unmappable));
  return snippet;
}

}  // namespace

StorageResult<std::vector<StoredSnippet>> query_snippets(Storage& storage) {
  // Declared before the statement, so the statement is finalised while the lock is still held.
  LockedConnection connection = storage.lock();
  auto stmt = sql::Statement::prepare(connection.handle(), kQuerySnippets);
  if (!stmt) return fail(Kind::kQuery, std::move(stmt).error());
  std::vector<StoredSnippet> snippets;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(Kind::kQuery, std::move(row).error());
    if (!*row) break;
    // One unmappable row fails the whole list; the rows gathered so far are dropped.
    snippets.push_back(TRY(map_snippet_row(*stmt, Kind::kQuery)));
  }
  return snippets;
}

StorageResult<StoredSnippet> insert_snippet(Storage& storage, std::string_view name, std::string_view template_text) {
  LockedConnection connection = storage.lock();
  // The clock is read under the lock, so waiting for another operation does not leave an older
  // time on a later row.
  const std::string created_at = format_utc_time_text(connection.clock().now());
  // The caller's texts outlive this statement and can be borrowed without a copy; created_at goes
  // in as a plain view, which bind copies.
  auto stmt = sql::Statement::prepare(connection.handle(), kInsertSnippet,
                                      {sql::Borrowed{name}, sql::Borrowed{template_text}, std::string_view(created_at)});
  if (!stmt) return fail(Kind::kInsert, std::move(stmt).error());
  auto row = stmt->step();
  if (!row) return fail(Kind::kInsert, std::move(row).error());
  if (!*row) return fail(Kind::kInsert, {"the insert returned no row", std::nullopt});
  // The row is mapped before run steps on, since its columns cannot be read after that.
  StoredSnippet snippet = TRY(map_snippet_row(*stmt, Kind::kInsert));
  // Stepping to the end completes the insert, so a failure at that point, such as in the automatic
  // commit, is reported instead of returning the snippet.
  if (auto finished = stmt->run(); !finished) return fail(Kind::kInsert, std::move(finished).error());
  return snippet;
}

StorageResult<void> remove_snippet(Storage& storage, std::int64_t id) {
  LockedConnection connection = storage.lock();
  sqlite3* db = connection.handle();
  auto stmt = sql::Statement::prepare(db, kRemoveSnippet, {id});
  if (!stmt) return fail(Kind::kDelete, std::move(stmt).error());
  if (auto done = stmt->run(); !done) return fail(Kind::kDelete, std::move(done).error());
  // This counts the rows of the latest completed change on the connection, so it must be read
  // before another statement changes data. Zero means no row had the id.
  if (sqlite3_changes64(db) == 0) return std::unexpected(StorageError::snippet_not_found(id));
  // Wakes the scrubber only after a real deletion. Its checkpoint takes the same storage lock, so
  // it follows this operation.
  storage.note_text_deleted();
  return {};
}

StorageResult<std::string> get_snippet_template(Storage& storage, std::int64_t id) {
  LockedConnection connection = storage.lock();
  auto stmt = sql::Statement::prepare(connection.handle(), kGetSnippetTemplate, {id});
  if (!stmt) return fail(Kind::kQuery, std::move(stmt).error());
  auto row = stmt->step();
  if (!row) return fail(Kind::kQuery, std::move(row).error());
  if (!*row) return std::unexpected(StorageError::snippet_not_found(id));
  return sql::read_text(*stmt, 0, Kind::kQuery);
}

}  // namespace qv
