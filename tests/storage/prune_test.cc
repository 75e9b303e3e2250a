// The retention prune has two statements: the plain "keep the newest n, delete
// the other unpinned rows" form, which defines the result, and the counted
// form the program runs. They must delete the same rows on any table, however
// it was changed: through the storage's own connection (whose triggers keep
// the count) or through another one (which makes the storage count again).
#include <random>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "storage/history.h"
#include "storage_test_support.h"

namespace qv {
namespace {

using namespace testing_support;

struct Outcome {
  std::uint64_t deleted = 0;
  std::vector<std::int64_t> remaining;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Runs one form inside a transaction that is then rolled back, so every form
// sees the same table.
Outcome prune_and_undo(Storage& storage, std::optional<std::uint32_t> limit, PruneForm form) {
  LockedConnection connection = storage.lock();
  RawDb raw(connection.handle());
  raw.exec("BEGIN");
  Outcome outcome;
  auto deleted = prune_history(connection, limit, form);
  EXPECT_TRUE(deleted) << deleted.error().message();
  outcome.deleted = deleted.value_or(0);
  outcome.remaining = raw.ints("SELECT id FROM clipboard_history ORDER BY id");
  raw.exec("ROLLBACK");
  return outcome;
}

// Small pools of values so that equal capture times, expired rows, odd pinned
// values and texts of other shapes come up often.
void fill_tricky_table(sqlite3* db, std::mt19937& random, int rows) {
  const char* times[] = {
      "2024-03-05T08:09:10+00:00",          "2024-03-05T08:09:10.250+00:00", "2024-03-05T08:09:10.250000100+00:00",
      "2024-03-05T08:09:11+00:00",          "2023-12-31T23:59:59+00:00",     "2030-01-01T00:00:00+00:00",
      "not a time",                          "",
  };
  const char* expiries[] = {"2024-03-05T08:00:00+00:00", "2024-03-05T08:09:10+00:00", "2099-01-01T00:00:00+00:00"};
  std::uniform_int_distribution<int> pick(0, 99);
  for (int i = 0; i < rows; ++i) {
    RawEntry entry;
    entry.captured_at = times[pick(random) % std::size(times)];
    const int p = pick(random);
    entry.pinned = p < 20 ? 1 : p < 23 ? 2 : 0;
    if (pick(random) < 30) entry.expires_at = expiries[pick(random) % std::size(expiries)];
    const std::int64_t id = insert_raw(db, entry);
    // Leave gaps in the ids, as deletes do.
    if (pick(random) < 15) sqlite3_exec(db, ("DELETE FROM clipboard_history WHERE id = " + std::to_string(id)).c_str(),
                                        nullptr, nullptr, nullptr);
  }
  // One capture time stored as a blob by some other writer.
  if (rows > 0 && pick(random) < 30) {
    sqlite3_exec(db, "UPDATE clipboard_history SET captured_at = x'32303234' WHERE id = (SELECT MIN(id) FROM "
                     "clipboard_history)", nullptr, nullptr, nullptr);
  }
}

TEST(PruneTest, BothFormsDeleteTheSameRows) {
  for (bool with_index : {true, false}) {
    for (bool own_connection : {true, false}) {
      SCOPED_TRACE(::testing::Message() << (with_index ? "with the unpinned index" : "schema indexes only")
                                        << (own_connection ? ", changed through the storage's connection"
                                                           : ", changed through another connection"));
      TempDir dir;
      FakeClock clock;
      auto storage = open_or_die(dir.file("quorvik.db"), clock);
      ASSERT_TRUE(storage);
      RawDb other(dir.file("quorvik.db"));
      if (!with_index) other.exec("DROP INDEX idx_clipboard_history_unpinned_order");

      std::mt19937 random(20240305);
      for (int table = 0; table < 150; ++table) {
        // Every other table starts from the last one, so the count carries
        // over deletes, pins and unpins made since.
        auto change = [&](RawDb& raw) {
          if (table % 2 == 0) raw.exec("DELETE FROM clipboard_history");
          fill_tricky_table(raw.handle(), random, table % 40);
          raw.exec(fmt::format("UPDATE clipboard_history SET pinned = CASE pinned WHEN 0 THEN 1 ELSE 0 END "
                               "WHERE id % 7 = {}", table % 7));
        };
        if (own_connection) {
          LockedConnection connection = storage->lock();
          RawDb own(connection.handle());
          change(own);
        } else {
          change(other);
        }
        const auto unpinned =
            static_cast<std::uint32_t>(other.one_int("SELECT COUNT(*) FROM clipboard_history WHERE pinned = 0"));
        const std::optional<std::uint32_t> limits[] = {std::nullopt, 0u, 1u, 2u, 3u, 7u,
                                                       unpinned > 0 ? unpinned - 1 : 0u, unpinned, unpinned + 1,
                                                       4294967295u};
        for (auto limit : limits) {
          SCOPED_TRACE(::testing::Message() << "table " << table << ", limit "
                                            << (limit ? std::to_string(*limit) : "none"));
          const Outcome reference = prune_and_undo(*storage, limit, PruneForm::kNotIn);
          EXPECT_EQ(prune_and_undo(*storage, limit, PruneForm::kCounted), reference);
        }
      }
    }
  }
}

// The rules themselves, on a table small enough to read.
TEST(PruneTest, KeepsNewestUnpinnedWithTiesToHigherIdAndExpiredCounting) {
  TempDir dir;
  FakeClock clock;
  auto storage = open_or_die(dir.file("quorvik.db"), clock);
  ASSERT_TRUE(storage);
  RawDb raw(dir.file("quorvik.db"));
  const std::string t1 = "2024-03-05T08:00:00+00:00", t2 = "2024-03-05T09:00:00+00:00";
  const auto a = insert_raw(raw.handle(), {.captured_at = t1});
  const auto pinned_old = insert_raw(raw.handle(), {.captured_at = "2020-01-01T00:00:00+00:00", .pinned = 1});
  const auto b = insert_raw(raw.handle(), {.captured_at = t2});
  const auto c = insert_raw(raw.handle(), {.captured_at = t2});  // ties with b, higher id: newer
  const auto expired = insert_raw(raw.handle(), {.captured_at = t1, .expires_at = "2024-01-01T00:00:00+00:00"});

  struct Case {
    std::optional<std::uint32_t> limit;
    std::uint64_t deleted;
    std::vector<std::int64_t> remaining;
  };
  const Case cases[] = {
      {std::nullopt, 0, {a, pinned_old, b, c, expired}},
      {4, 0, {a, pinned_old, b, c, expired}},
      {3, 1, {pinned_old, b, c, expired}},  // a and expired tie at t1; expired has the higher id
      {2, 2, {pinned_old, b, c}},
      {1, 3, {pinned_old, c}},
      {0, 4, {pinned_old}},
  };
  for (const auto& cs : cases) {
    for (PruneForm form : {PruneForm::kCounted, PruneForm::kNotIn}) {
      SCOPED_TRACE(::testing::Message() << (cs.limit ? std::to_string(*cs.limit) : "none") << " form "
                                        << static_cast<int>(form));
      EXPECT_EQ(prune_and_undo(*storage, cs.limit, form), (Outcome{cs.deleted, cs.remaining}));
    }
  }
}

}  // namespace
}  // namespace qv
