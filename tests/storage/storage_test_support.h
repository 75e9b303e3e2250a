// Shared pieces of the storage tests: a temp folder per test, a settable
// clock, and raw SQLite access to arrange rows and check the file.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <gtest/gtest.h>

#include "base/time_text.h"
#include "storage/settings.h"
#include "storage/storage.h"
#include "support/temp_folder.h"

namespace qv::testing_support {

// Every row of the settings table, under the storage's own lock.
inline StorageResult<SettingsMap> read_settings(Storage& storage) {
  LockedConnection connection = storage.lock();
  return query_settings(connection);
}

// 2024-03-05T08:09:10Z plus the given offset.
inline SysTime at(std::chrono::nanoseconds since = {}) {
  using namespace std::chrono;
  return sys_days{year{2024} / 3 / 5} + hours{8} + minutes{9} + seconds{10} + since;
}

class FakeClock final : public SystemClock {
 public:
  explicit FakeClock(SysTime start = at()) : ns_(start.time_since_epoch().count()) {}
  SysTime now() const override { return SysTime(std::chrono::nanoseconds(ns_.load())); }
  void set(SysTime t) { ns_.store(t.time_since_epoch().count()); }
  void advance(std::chrono::nanoseconds d) { ns_.fetch_add(d.count()); }

 private:
  std::atomic<std::int64_t> ns_;
};

using TempDir = TempFolder;

// A raw connection of its own to a database file, for arranging and checking.
class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& path);
  explicit RawDb(sqlite3* borrowed) : db_(borrowed), owned_(false) {}
  ~RawDb();
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  // Runs a batch; fails the test on error.
  void exec(const std::string& sql);
  // Runs a batch and returns SQLite's message, or "" on success.
  std::string try_exec(const std::string& sql);
  // The first column of every row, as integers.
  std::vector<std::int64_t> ints(const std::string& sql);
  // The first column of every row, as texts (NULL as "<null>").
  std::vector<std::string> texts(const std::string& sql);
  std::int64_t one_int(const std::string& sql);
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  bool owned_ = true;
};

// Opens a database file at a fixed clock, failing the test if it cannot.
std::shared_ptr<Storage> open_or_die(const std::filesystem::path& path, const SystemClock& clock,
                                     std::optional<PruneForm> form = std::nullopt);

// Inserts a row directly, bypassing save_entry. Returns its id.
struct RawEntry {
  std::string text = "x";
  std::string captured_at = "2024-03-05T08:09:10+00:00";
  std::optional<std::int64_t> sequence;
  int pinned = 0;
  std::optional<std::string> expires_at;
};
std::int64_t insert_raw(sqlite3* db, const RawEntry& entry);

}  // namespace qv::testing_support
