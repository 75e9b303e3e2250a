// Thin RAII wrappers over SQLite for the storage module's own use: a prepared
// statement that is finalised when it goes out of scope, one-shot execution of
// a batch, and a transaction that rolls back unless committed. Failures come
// back as StorageCause (SQLite's message and extended code) so each operation
// can wrap them in its own StorageError variant.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <sqlite3.h>

#include "storage/storage_error.h"

namespace qv::sql {

using Result = std::expected<void, StorageCause>;

// The failure SQLite recorded last on this connection.
StorageCause last_error(sqlite3* db);

// A text bound without a copy; it must outlive the statement's last step.
struct Borrowed {
  std::string_view text;
};

// A value to bind: NULL, an integer, a copied text or a borrowed text.
using Value = std::variant<std::nullptr_t, std::int64_t, std::string_view, Borrowed>;

class Statement {
 public:
  // Prepares one statement; the SQL must hold exactly one.
  [[nodiscard]] static std::expected<Statement, StorageCause> prepare(sqlite3* db, std::string_view sql);
  // Prepares and binds ?1, ?2, ... in order.
  [[nodiscard]] static std::expected<Statement, StorageCause> prepare(sqlite3* db, std::string_view sql,
                                                                      std::initializer_list<Value> positional);
  // Prepares and binds named parameters (":now", ...).
  [[nodiscard]] static std::expected<Statement, StorageCause> prepare(
      sqlite3* db, std::string_view sql, std::initializer_list<std::pair<const char*, Value>> named);

  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  Result bind(int index, const Value& value);
  Result bind(const char* name, const Value& value);

  // True when a row is ready, false when the statement has finished.
  [[nodiscard]] std::expected<bool, StorageCause> step();
  // Steps to the end, ignoring any rows.
  Result run();

  int column_type(int col) const { return sqlite3_column_type(stmt_, col); }
  std::int64_t column_int64(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::string_view column_text(int col) const;
  const char* column_name(int col) const { return sqlite3_column_name(stmt_, col); }

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// Runs a batch of statements that return nothing of interest.
Result exec(sqlite3* db, const char* sql);

// "BEGIN DEFERRED" now, "COMMIT" on commit(); when it goes away uncommitted
// while the connection is still inside a transaction, "ROLLBACK" (whose own
// failure is ignored: the failure that led here is the one reported).
class Transaction {
 public:
  [[nodiscard]] static std::expected<Transaction, StorageCause> begin(sqlite3* db);
  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  Result commit();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// Text of a column's storage class, for messages about unreadable values.
std::string_view type_name(int sqlite_type);

// The cause for a value that cannot be read as the operation expects.
StorageCause unreadable_column(const Statement& stmt, int col, std::string_view expected);

}  // namespace qv::sql
