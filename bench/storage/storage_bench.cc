// Capture and list costs of the history store on large tables, printed side
// by side with the ratios the goals ask for:
//   - capture (save_entry at the default retention of 2000) on 10,000 and
//     1,000,000 rows, for each prune statement with and without the unpinned
//     index; goal: cost at 1,000,000 rows <= 1.5 x cost at 10,000;
//   - capture with a limit wider than the table (every row unpinned, limit =
//     rows + 1,000): 1,000,000 rows against 10,000 rows at the default limit;
//     goal: <= 1.5 x, so the cost depends neither on the limit nor the size;
//   - list (query_entries(200)) on 1,000,000 rows; goal: <= 5 ms.
//
// A table keeps its size under captures only when the rows beyond the
// retention window are pinned, so the capture tables hold 2,000 unpinned rows
// (the newest) and pinned rows for the rest. The list table holds unpinned
// rows with a few pinned, expiring and expired ones among them.
// Tables are built once per run in a temp folder and copied for each case.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "storage/history.h"
#include "storage/settings.h"
#include "storage/storage.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRetention = 2000;
constexpr std::int64_t kSmall = 10'000;
constexpr std::int64_t kLarge = 1'000'000;

enum class Shape { kCapture, kUnpinned, kList };

fs::path g_dir;

// Table rows are captured one second apart, ending an hour before "base".
SysTime base_time() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    fmt::print(stderr, "{}: {}\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

// Builds the table through open_database (so the schema and indexes are the
// program's), filling it in one transaction with one prepared statement.
fs::path cached_table(Shape shape, std::int64_t rows) {
  static std::map<std::pair<Shape, std::int64_t>, fs::path> cache;
  auto key = std::make_pair(shape, rows);
  if (auto it = cache.find(key); it != cache.end()) return it->second;

  const char* shape_name = shape == Shape::kCapture ? "capture" : shape == Shape::kUnpinned ? "unpinned" : "list";
  const fs::path path = g_dir / fmt::format("{}-{}.db", shape_name, rows);
  {
    auto storage = open_database(path);
    if (!storage) {
      fmt::print(stderr, "{}\n", storage.error().message());
      std::exit(1);
    }
    LockedConnection connection = (*storage)->lock();
    sqlite3* db = connection.handle();
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO clipboard_history (text, captured_at, sequence, pinned, expires_at) "
                             "VALUES (?1, ?2, ?3, ?4, ?5)",
                             -1, &insert, nullptr),
          db, "prepare");
    const SysTime newest = base_time() - 1h;
    for (std::int64_t i = 0; i < rows; ++i) {
      const std::string text = fmt::format("copied text number {} with a few more words to look real", i);
      const std::string captured = format_utc_time_text(newest - std::chrono::seconds(rows - i));
      int pinned = 0;
      std::string expires;
      if (shape == Shape::kCapture) {
        pinned = i < rows - kRetention ? 1 : 0;
      } else if (shape == Shape::kList) {
        pinned = i % 50'000 == 0 ? 1 : 0;
        if (i % 10 == 3) expires = format_utc_time_text(newest + 24h);  // still live
        if (i % 50 == 7) expires = format_utc_time_text(newest - 24h);  // expired, not yet swept
      }
      sqlite3_bind_text(insert, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, captured.data(), static_cast<int>(captured.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 3, i);
      sqlite3_bind_int(insert, 4, pinned);
      if (expires.empty()) {
        sqlite3_bind_null(insert, 5);
      } else {
        sqlite3_bind_text(insert, 5, expires.data(), static_cast<int>(expires.size()), SQLITE_TRANSIENT);
      }
      check(sqlite3_step(insert), db, "insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr), db,
          "commit");
  }
  cache.emplace(key, path);
  return path;
}

struct CaptureCase {
  PruneForm form;
  bool unpinned_index;
  // Every row unpinned and the limit above the table's size; else the
  // default limit with the rows beyond it pinned.
  bool wide_limit = false;
  // As the program runs: every pruning capture wakes the scrubber, which
  // checkpoints the log a second later.
  bool scrubber = false;
};

void capture(benchmark::State& state, CaptureCase c) {
  const std::int64_t rows = state.range(0);
  const fs::path work = g_dir / "work.db";
  fs::remove(work);
  fs::copy_file(cached_table(c.wide_limit ? Shape::kUnpinned : Shape::kCapture, rows), work);
  // Flush the copy now, or the first checkpoint's fsync pays for it inside
  // the timed loop.
  if (int fd = ::open(work.c_str(), O_RDONLY); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  {
    auto storage = open_database(work, OpenOptions{&SystemClock::real(), c.form});
    if (!storage) {
      state.SkipWithError(storage.error().message().c_str());
      return;
    }
    if (!c.unpinned_index) {
      LockedConnection connection = (*storage)->lock();
      sqlite3_exec(connection.handle(), "DROP INDEX idx_clipboard_history_unpinned_order", nullptr, nullptr, nullptr);
    }
    std::jthread scrubber;
    if (c.scrubber) scrubber = start_scrubber(*storage);
    // The small table keeps the default limit: the goal compares a wide limit
    // on a big table with the everyday case.
    if (c.wide_limit && rows == kLarge) {
      LockedConnection connection = (*storage)->lock();
      const std::string set = fmt::format(
          "INSERT OR REPLACE INTO settings (key, value) VALUES ('history_retention_limit', '{}')", rows + 1000);
      check(sqlite3_exec(connection.handle(), set.c_str(), nullptr, nullptr, nullptr), connection.handle(),
            "set the limit");
    }
    SysTime captured_at = base_time();
    std::uint32_t sequence = 1;
    auto save_next = [&] {
      CapturedText text{fmt::format("a new capture {} of ordinary text", sequence), to_local(captured_at), sequence};
      captured_at += 1ms;
      ++sequence;
      return save_entry(**storage, text);
    };
    // The steady state: caches warm, the WAL through a few checkpoints
    // (bounded in time, for the slow statements).
    const auto warm_until = std::chrono::steady_clock::now() + 300ms;
    for (int i = 0; i < 300 && std::chrono::steady_clock::now() < warm_until; ++i) (void)save_next();
    for (auto _ : state) {
      if (auto saved = save_next(); !saved) {
        state.SkipWithError(saved.error().message().c_str());
        break;
      }
    }
    LockedConnection connection = (*storage)->lock();
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(connection.handle(), "SELECT COUNT(*) FROM clipboard_history", -1, &count, nullptr);
    sqlite3_step(count);
    state.counters["rows_after"] = static_cast<double>(sqlite3_column_int64(count, 0));
    sqlite3_finalize(count);
  }
  fs::remove(work);
  fs::remove(g_dir / "work.db-wal");
  fs::remove(g_dir / "work.db-shm");
}

void list(benchmark::State& state) {
  auto storage = open_database(cached_table(Shape::kList, state.range(0)));
  if (!storage) {
    state.SkipWithError(storage.error().message().c_str());
    return;
  }
  std::size_t listed = 0;
  for (auto _ : state) {
    auto entries = query_entries(**storage, 200);
    if (!entries) {
      state.SkipWithError(entries.error().message().c_str());
      break;
    }
    listed = entries->size();
    benchmark::DoNotOptimize(entries->data());
  }
  state.counters["entries"] = static_cast<double>(listed);
}

// Keeps each case's median time per iteration, in microseconds, for the summary.
class Collector : public benchmark::ConsoleReporter {
 public:
  Collector() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      const double to_us = 1e6 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      micros[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime() * to_us;
    }
  }
  std::map<std::string, double> micros;
};

std::string cell(const std::map<std::string, double>& m, const std::string& name) {
  auto it = m.find(name);
  return it == m.end() ? std::string("-") : fmt::format("{:.1f} us", it->second);
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
  using namespace qv;
  char pattern[] = "/tmp/qv-storage-bench-XXXXXX";
  if (const char* dir = mkdtemp(pattern)) g_dir = dir;
  else return 1;

  const std::pair<const char*, CaptureCase> captures[] = {
      {"counted+unpinned_index", {PruneForm::kCounted, true}},
      {"counted+unpinned_index+scrubber", {PruneForm::kCounted, true, false, true}},
      {"not_in+unpinned_index", {PruneForm::kNotIn, true}},
      {"counted,schema_indexes", {PruneForm::kCounted, false}},
      {"not_in,schema_indexes", {PruneForm::kNotIn, false}},
      {"counted,wide_limit", {PruneForm::kCounted, true, true}},
      {"not_in,wide_limit", {PruneForm::kNotIn, true, true}},
  };
  for (const auto& [name, c] : captures) {
    benchmark::RegisterBenchmark(fmt::format("save_entry/{}", name).c_str(), capture, c)
        ->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond)->UseRealTime()
        ->Repetitions(3)->ReportAggregatesOnly();
  }
  benchmark::RegisterBenchmark("query_entries_200", list)
      ->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond)->UseRealTime()
      ->Repetitions(3)->ReportAggregatesOnly();

  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  fmt::print("\ncapture: save_entry at retention {} (wide_limit: every row unpinned, at 1,000,000 rows the limit is "
             "1,001,000), time per capture\n", kRetention);
  fmt::print("  {:<34} {:>14} {:>16} {:>24}\n", "prune statement, indexes", "10,000 rows", "1,000,000 rows",
             "ratio (goal <= 1.5)");
  for (const auto& [name, c] : captures) {
    const std::string small = fmt::format("save_entry/{}/{}", name, kSmall);
    const std::string large = fmt::format("save_entry/{}/{}", name, kLarge);
    std::string ratio = "-";
    if (collector.micros.count(small) && collector.micros.count(large)) {
      ratio = fmt::format("{:.2f}", collector.micros[large] / collector.micros[small]);
    }
    fmt::print("  {:<34} {:>14} {:>16} {:>24}\n", name, cell(collector.micros, small), cell(collector.micros, large),
               ratio);
  }
  fmt::print("list: query_entries(200)\n");
  for (std::int64_t rows : {kSmall, kLarge}) {
    const std::string name = fmt::format("query_entries_200/{}", rows);
    fmt::print("  {:>9} rows: {:>12} (goal <= 5000 us at 1,000,000)\n", rows, cell(collector.micros, name));
  }

  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(g_dir, ignored);
  return 0;
}
