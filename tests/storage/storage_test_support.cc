#include "storage_test_support.h"

#include <random>

#include "base/path_text.h"

namespace qv::testing_support {

RawDb::RawDb(const std::filesystem::path& path) {
  if (sqlite3_open(path_text(path).c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "cannot open " << path;
  // Waits up to 5 seconds for a lock held by another connection to the same file, where SQLite
  // would otherwise report busy at once.
  sqlite3_busy_timeout(db_, 5000);
}

RawDb::~RawDb() {
  // A borrowed handle stays open for its owner to close.
  if (owned_) sqlite3_close(db_);
}

void RawDb::exec(const std::string& sql) {
  std::string error = try_exec(sql);
  // A fatal assertion leaves only this function; the calling test carries on.
  ASSERT_EQ(error, "") << sql;
}

std::string RawDb::try_exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return "";
  // SQLite allocates the message, so it is copied before being freed.
  std::string text = message != nullptr ? message : "error";
  sqlite3_free(message);
  return text;
}

std::vector<std::int64_t> RawDb::ints(const std::string& sql) {
  std::vector<std::int64_t> out;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db_) << ": " << sql;
    return out;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) out.push_back(sqlite3_column_int64(stmt, 0));
  sqlite3_finalize(stmt);
  return out;
}

std::vector<std::string> RawDb::texts(const std::string& sql) {
  std::vector<std::string> out;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db_) << ": " << sql;
    return out;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    // The byte count is read after the text, so it measures the UTF-8 form, and passing it keeps
    // any NUL bytes inside the value.
    out.push_back(text == nullptr ? "<null>" : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0))));
  }
  sqlite3_finalize(stmt);
  return out;
}

std::int64_t RawDb::one_int(const std::string& sql) {
  auto values = ints(sql);
  EXPECT_EQ(values.size(), 1u) << sql;
  // With several rows the check above fails and the first value is still returned.
  return values.empty() ? -1 : values.front();
}

std::shared_ptr<Storage> open_or_die(const std::filesystem::path& path, const SystemClock& clock,
                                     std::optional<PruneForm> form) {
  auto storage = open_database(path, OpenOptions{&clock, form});
  if (!storage) {
    ADD_FAILURE() << storage.error().message();
    return nullptr;
  }
  return *storage;
}

std::int64_t insert_raw(sqlite3* db, const RawEntry& entry) {
  sqlite3_stmt* stmt = nullptr;
  const char* sql =
      "INSERT INTO clipboard_history (text, captured_at, sequence, pinned, expires_at) VALUES (?1, ?2, ?3, ?4, ?5)";
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_bind_text(stmt, 1, entry.text.data(), static_cast<int>(entry.text.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, entry.captured_at.data(), static_cast<int>(entry.captured_at.size()), SQLITE_TRANSIENT);
  if (entry.sequence) sqlite3_bind_int64(stmt, 3, *entry.sequence); else sqlite3_bind_null(stmt, 3);
  sqlite3_bind_int(stmt, 4, entry.pinned);
  if (entry.expires_at) {
    sqlite3_bind_text(stmt, 5, entry.expires_at->data(), static_cast<int>(entry.expires_at->size()), SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_null(stmt, 5);
  }
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  // The row id is kept per connection, so it must be read from the same handle that ran the
  // insert.
  return sqlite3_last_insert_rowid(db);
}

}  // namespace qv::testing_support
