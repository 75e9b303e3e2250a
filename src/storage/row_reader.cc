/*
 * Reads single columns of a SQLite row strictly: each reader checks the storage class before
 * fetching, since SQLite's column getters would otherwise convert silently, and reports a mismatch
 * under the caller's error kind.
 */
#include "storage/row_reader.h"

namespace qv::sql {

StorageResult<std::int64_t> read_int64(const Statement& stmt, int col, StorageError::Kind unmappable) {
  if (stmt.column_type(col) != SQLITE_INTEGER) {
    return std::unexpected(StorageError::database(unmappable, unreadable_column(stmt, col, "an integer")));
  }
  return stmt.column_int64(col);
}

StorageResult<std::string> read_text(const Statement& stmt, int col, StorageError::Kind unmappable) {
  if (stmt.column_type(col) != SQLITE_TEXT) {
    return std::unexpected(StorageError::database(unmappable, unreadable_column(stmt, col, "a text")));
  }
  // Copied because SQLite's column text lasts only until the statement steps again or is
  // finalized.
  return std::string(stmt.column_text(col));
}

StorageResult<OffsetDateTime> read_time(const Statement& stmt, int col, std::int64_t row_id,
                                        StorageError::Kind unmappable) {
  if (stmt.column_type(col) != SQLITE_TEXT) {
    return std::unexpected(StorageError::database(unmappable, unreadable_column(stmt, col, "a time text")));
  }
  auto parsed = parse_rfc3339(stmt.column_text(col));
  // Text that does not parse yields a timestamp error carrying row_id, not the `unmappable` kind.
  if (!parsed) return std::unexpected(StorageError::timestamp(row_id, {std::move(parsed).error(), std::nullopt}));
  return to_local(parsed->instant);
}

}  // namespace qv::sql
