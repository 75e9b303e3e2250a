// Column readers shared by the history and snippet row mappings. A value of
// the wrong storage class makes the row unmappable, which each operation
// reports as its own variant (`unmappable`); a stored time that is not RFC 3339
// is Timestamp with the row's id.
#pragma once

#include <cstdint>
#include <string>

#include "base/time_text.h"
#include "storage/sqlite_statement.h"
#include "storage/storage_error.h"

namespace qv::sql {

[[nodiscard]] StorageResult<std::int64_t> read_int64(const Statement& stmt, int col, StorageError::Kind unmappable);
[[nodiscard]] StorageResult<std::string> read_text(const Statement& stmt, int col, StorageError::Kind unmappable);
// A stored time text, parsed and shown in the local time zone.
[[nodiscard]] StorageResult<OffsetDateTime> read_time(const Statement& stmt, int col, std::int64_t row_id,
                                                      StorageError::Kind unmappable);

}  // namespace qv::sql
