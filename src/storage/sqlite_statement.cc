/*
 * Runs SQL through SQLite's C interface and turns its result codes into StorageCause values. A
 * statement is prepared, bound, stepped and read column by column; the binding forms of prepare
 * build on the plain one, and run repeats step until no row is left. Destructors finalise
 * statements and roll back open transactions, so callers can return early on an error without
 * cleaning up.
 */
#include "storage/sqlite_statement.h"

#include <fmt/format.h>

namespace qv::sql {

// Call this straight after the failure, because a later SQLite call on the same connection can
// replace the message and code.
StorageCause last_error(sqlite3* db) {
  return StorageCause{sqlite3_errmsg(db), sqlite3_extended_errcode(db)};
}

std::expected<Statement, StorageCause> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(last_error(db));
  }
  // Blank or comment-only SQL succeeds in SQLite but yields no statement. There is no SQLite error
  // to quote, so the cause has no code.
  if (stmt == nullptr) return std::unexpected(StorageCause{"the statement is empty", std::nullopt});
  return Statement(db, stmt);
}

std::expected<Statement, StorageCause> Statement::prepare(sqlite3* db, std::string_view sql,
                                                          std::initializer_list<Value> positional) {
  auto stmt = prepare(db, sql);
  if (!stmt) return stmt;
  // SQLite numbers parameters from 1, so the list {key, value} fills ?1 and ?2.
  int index = 1;
  for (const Value& value : positional) {
    if (auto bound = stmt->bind(index++, value); !bound) return std::unexpected(std::move(bound).error());
  }
  return stmt;
}

std::expected<Statement, StorageCause> Statement::prepare(
    sqlite3* db, std::string_view sql, std::initializer_list<std::pair<const char*, Value>> named) {
  auto stmt = prepare(db, sql);
  if (!stmt) return stmt;
  for (const auto& [name, value] : named) {
    if (auto bound = stmt->bind(name, value); !bound) return std::unexpected(std::move(bound).error());
  }
  return stmt;
}

Statement::~Statement() {
  // A moved-from statement holds null, which leaves the finalising to its new owner.
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Result Statement::bind(int index, const Value& value) {
  int rc = std::visit(
      [&](const auto& v) -> int {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::nullptr_t>) {
          return sqlite3_bind_null(stmt_, index);
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
          return sqlite3_bind_int64(stmt_, index, v);
        } else if constexpr (std::is_same_v<V, std::string_view>) {
          // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer
          // may go away afterwards.
          return sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else {
          // SQLITE_STATIC keeps only the pointer, so the text must stay unchanged and alive while
          // the statement uses it.
          return sqlite3_bind_text64(stmt_, index, v.text.data(), v.text.size(), SQLITE_STATIC, SQLITE_UTF8);
        }
      },
      value);
  if (rc != SQLITE_OK) return std::unexpected(last_error(db_));
  return {};
}

Result Statement::bind(const char* name, const Value& value) {
  int index = sqlite3_bind_parameter_index(stmt_, name);
  // Zero means the name was not found, as real indexes start at 1. The name must include its
  // prefix, as in ":now".
  if (index == 0) {
    return std::unexpected(StorageCause{fmt::format("the statement has no parameter {}", name), SQLITE_RANGE});
  }
  return bind(index, value);
}

std::expected<bool, StorageCause> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(last_error(db_));
}

// Also finishes a statement already standing on a row, as insert_snippet does. Do not call it
// after step has returned false: another step would start the statement again.
Result Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row).error());
    if (!*row) return {};
  }
}

std::string_view Statement::column_text(int col) const {
  // Text first, then its size: the order SQLite asks for.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col));
  // NULL and empty text both give an empty view; check column_type first where they differ. The
  // view lasts only until the next step or the end of the statement.
  return text == nullptr ? std::string_view() : std::string_view(text, size);
}

Result exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  // Execution stops at the first failing statement; earlier ones keep their effect unless a
  // surrounding transaction is rolled back.
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  // The message is copied into the cause before SQLite's own buffer is freed.
  StorageCause cause{message != nullptr ? message : sqlite3_errstr(rc), sqlite3_extended_errcode(db)};
  sqlite3_free(message);
  return std::unexpected(std::move(cause));
}

std::expected<Transaction, StorageCause> Transaction::begin(sqlite3* db) {
  if (auto begun = exec(db, "BEGIN DEFERRED"); !begun) return std::unexpected(std::move(begun).error());
  return Transaction(db);
}

Transaction::~Transaction() {
  // The handle is null after a commit or a move. SQLite ends the transaction itself on some
  // errors, and the autocommit test then skips a pointless ROLLBACK.
  if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Result Transaction::commit() {
  auto committed = exec(db_, "COMMIT");
  // Cleared only on success: a COMMIT that fails, for instance because the database is busy, can
  // leave the transaction open for the destructor to roll back.
  if (committed) db_ = nullptr;
  return committed;
}

std::string_view type_name(int sqlite_type) {
  switch (sqlite_type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    case SQLITE_NULL: return "NULL";
  }
  return "unknown";
}

// For a blob in the second column of the settings query the text is "column 1 (value) holds a BLOB
// value where a text is expected".
StorageCause unreadable_column(const Statement& stmt, int col, std::string_view expected) {
  return StorageCause{fmt::format("column {} ({}) holds a {} value where {} is expected", col,
                                  stmt.column_name(col), type_name(stmt.column_type(col)), expected),
                      std::nullopt};
}

}  // namespace qv::sql
