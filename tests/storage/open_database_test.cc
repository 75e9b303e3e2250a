/*
 * Puts database files into many starting states, opens them with open_database, and checks both
 * the stored schema and the errors that come back. Most tests arrange a file through a raw
 * connection or raw bytes, let the storage library open it, then inspect it through a second raw
 * connection or through the storage operations. The fixture's clock fixes the times that get
 * stored. Loops that build a file per case use a fresh TempDir each round, so one case cannot leak
 * into the next. The last test touches no file: it builds StorageError values directly and pins
 * their texts.
 */
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "storage/history.h"
#include "storage/settings.h"
#include "storage/snippets.h"
#include "storage/storage.h"
#include "storage_test_support.h"

namespace qv {
namespace {

using namespace testing_support;
using Kind = StorageError::Kind;

// The first two migrations as an older program left them.
constexpr const char* kVersion2Schema =
    "CREATE TABLE schema_version ( version INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_at TEXT NOT NULL );"
    "CREATE TABLE clipboard_history ( id INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT NOT NULL, "
    "captured_at TEXT NOT NULL, sequence INTEGER );"
    "CREATE INDEX idx_clipboard_history_captured_at ON clipboard_history (captured_at DESC);"
    "ALTER TABLE clipboard_history ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0;"
    "CREATE INDEX idx_clipboard_history_pinned ON clipboard_history (captured_at DESC) WHERE pinned = 1;"
    "INSERT INTO schema_version VALUES (1, 'create_clipboard_history', '2023-01-01T00:00:00+00:00');"
    "INSERT INTO schema_version VALUES (2, 'add_pinned_to_clipboard_history', '2023-01-01T00:00:00+00:00');";

class OpenDatabaseTest : public ::testing::Test {
 protected:
  // Only names the file. Nothing exists at this path until a test opens or writes it, which the
  // new-file test depends on.
  std::filesystem::path db_path() const { return dir_.file("quorvik.db"); }

  TempDir dir_;
  // Starts at the instant that is stored as 2024-03-05T08:09:10+00:00 and moves only when a test
  // calls set, so stored times can be compared as exact text.
  FakeClock clock_{at()};
};

TEST_F(OpenDatabaseTest, NewFileGetsEveryMigrationAndWal) {
  auto storage = open_or_die(db_path(), clock_);
  ASSERT_TRUE(storage);
  EXPECT_EQ(storage->path(), db_path());
  EXPECT_TRUE(std::filesystem::exists(db_path()));

  RawDb raw(db_path());
  EXPECT_EQ(raw.ints("SELECT version FROM schema_version ORDER BY version"),
            (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(raw.texts("SELECT name FROM schema_version ORDER BY version"),
            (std::vector<std::string>{"create_clipboard_history", "add_pinned_to_clipboard_history",
                                      "create_snippets", "create_settings",
                                      "add_expires_at_to_clipboard_history"}));
  // The stamp must come from the injected clock and not from the system time, and it is written
  // with an explicit +00:00 offset.
  for (const auto& applied : raw.texts("SELECT applied_at FROM schema_version")) {
    EXPECT_EQ(applied, "2024-03-05T08:09:10+00:00");
  }
  // SQLite records WAL mode in the database file itself, so this separate connection sees the mode
  // that the storage's connection chose.
  EXPECT_EQ(raw.texts("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  // The name filter leaves out the indexes SQLite makes by itself, which are called
  // sqlite_autoindex_ and so on. A new migration that adds an idx_ index must extend this list,
  // which is in alphabetical order.
  EXPECT_EQ(raw.texts("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name"),
            (std::vector<std::string>{"idx_clipboard_history_captured_at", "idx_clipboard_history_expires_at",
                                      "idx_clipboard_history_pinned", "idx_clipboard_history_unpinned_order",
                                      "idx_snippets_created_at"}));

  // Opening again applies nothing more.
  storage.reset();
  // The first storage is closed before this one opens. The new one is a temporary and closes at
  // the end of the statement, while raw stays connected throughout.
  ASSERT_TRUE(open_or_die(db_path(), clock_));
  EXPECT_EQ(raw.one_int("SELECT COUNT(*) FROM schema_version"), 5);
}

TEST_F(OpenDatabaseTest, Version2FileGetsTheRestAndKeepsItsRows) {
  {
    // The block closes this connection before the storage opens the file, so the migrations meet a
    // finished version-2 file with no other user.
    RawDb raw(db_path());
    raw.exec(kVersion2Schema);
    // One row is pinned and has a sequence, the other is unpinned with a NULL sequence, so both
    // the present and the absent form of the optional field go through the migration.
    raw.exec(
        "INSERT INTO clipboard_history (text, captured_at, sequence, pinned) VALUES "
        "('old', '2023-05-01T10:00:00+00:00', 7, 1), ('older', '2023-04-01T10:00:00+00:00', NULL, 0)");
  }
  auto storage = open_or_die(db_path(), clock_);
  ASSERT_TRUE(storage);

  RawDb raw(db_path());
  EXPECT_EQ(raw.ints("SELECT version FROM schema_version ORDER BY version"),
            (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  // The old stamps are from 2023 while the clock says 2024, so running migration 1 or 2 again, or
  // rewriting its row, would show here.
  EXPECT_EQ(raw.texts("SELECT applied_at FROM schema_version WHERE version <= 2"),
            (std::vector<std::string>{"2023-01-01T00:00:00+00:00", "2023-01-01T00:00:00+00:00"}));

  // A year passes before the query. Migration 5 gives old rows no expiry, so both must still be
  // listed however late it is.
  clock_.set(at(std::chrono::hours(24 * 365)));
  auto entries = query_entries(*storage, 200);
  ASSERT_TRUE(entries) << entries.error().message();
  ASSERT_EQ(entries->size(), 2u);
  // The May capture comes before the April one although its id is lower.
  EXPECT_EQ((*entries)[0].text, "old");
  EXPECT_TRUE((*entries)[0].pinned);
  EXPECT_EQ((*entries)[0].sequence, 7u);
  EXPECT_FALSE((*entries)[0].expires_at);
  EXPECT_EQ((*entries)[1].text, "older");
  EXPECT_FALSE((*entries)[1].pinned);
  EXPECT_FALSE((*entries)[1].sequence);
}

TEST_F(OpenDatabaseTest, NewerSchemaIsLeftAlone) {
  {
    RawDb raw(db_path());
    // Version 7 is above the 5 this program knows, and rows 1 to 5 are absent on purpose: the open
    // must go by the highest version and not try to fill the gaps. There is no clipboard_history
    // table either, so anything that touched it would fail.
    raw.exec(
        "CREATE TABLE schema_version ( version INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_at TEXT NOT NULL );"
        "INSERT INTO schema_version VALUES (7, 'from_the_future', '2030-01-01T00:00:00+00:00');"
        "CREATE TABLE something_else (x);");
  }
  ASSERT_TRUE(open_or_die(db_path(), clock_));

  // No migration ran and nothing was added, not even the prune's index.
  RawDb raw(db_path());
  EXPECT_EQ(raw.ints("SELECT version FROM schema_version"), std::vector<std::int64_t>{7});
  EXPECT_EQ(raw.texts("SELECT name FROM sqlite_master ORDER BY name"),
            (std::vector<std::string>{"schema_version", "something_else"}));
}

// The boundary prune is only fast with its index; without it the plain
// statement is the better choice, so the form follows the index.
TEST_F(OpenDatabaseTest, PruneFormFollowsTheUnpinnedOrderIndex) {
  // The form is what the second open must settle on after arrange has changed the file behind the
  // storage's back.
  struct Case {
    const char* name;
    const char* arrange;  // on a version-5 file, between two opens
    PruneForm form;
  };
  // Tables and indexes share one set of names in SQLite. In the last case the table therefore
  // blocks the index from being made again, and the open has to succeed all the same and fall back
  // to the plain form.
  const Case cases[] = {
      {"IndexMade", "", PruneForm::kCounted},
      {"IndexDroppedIsMadeAgain", "DROP INDEX idx_clipboard_history_unpinned_order;", PruneForm::kCounted},
      {"NameTakenByATable",
       "DROP INDEX idx_clipboard_history_unpinned_order; CREATE TABLE idx_clipboard_history_unpinned_order (x);",
       PruneForm::kNotIn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.file("quorvik.db");
    // This open creates the version-5 file and closes it at once, so that arrange works on a
    // complete schema.
    ASSERT_TRUE(open_or_die(path, clock_));
    RawDb(path).exec(c.arrange);
    auto storage = open_or_die(path, clock_);
    ASSERT_TRUE(storage);
    // The lock is a temporary that ends with this statement, before the storage calls below.
    EXPECT_EQ(storage->lock().prune_form(), c.form);
    // Either way a save prunes to the limit.
    ASSERT_TRUE(write_setting(*storage, "history_retention_limit", "1"));
    // The limit of 1 is already stored when the saves begin. Saving b, one second newer, makes two
    // unpinned rows, so that save deletes a and leaves only b.
    ASSERT_TRUE(save_entry(*storage, {"a", to_local(at()), 1}));
    ASSERT_TRUE(save_entry(*storage, {"b", to_local(at(std::chrono::seconds(1))), 2}));
    EXPECT_EQ(RawDb(path).texts("SELECT text FROM clipboard_history"), std::vector<std::string>{"b"});
  }
}

// Version and migration name the step expected to fail, and cause is SQLite's own text for it. The
// kept versions run up to the one before: a failure in 3 keeps 1 and 2, a failure in 5 keeps 1 to
// 4.
struct FailingMigrationCase {
  const char* name;
  const char* arrange;  // run on a version-2 file
  std::int64_t version;
  const char* migration;
  const char* cause;
  std::vector<std::int64_t> versions_kept;
};

// A migration that fails leaves the file at the last committed version, with
// none of the failed migration's statements in effect.
TEST_F(OpenDatabaseTest, FailingMigrationRollsBackAndKeepsEarlierVersions) {
  const FailingMigrationCase cases[] = {
      {"SnippetsTableAlreadyThere", "CREATE TABLE snippets (x);", 3, "create_snippets",
       "table snippets already exists", {1, 2}},
      // Migration 5's first statement succeeds, its second fails: the new
      // column must not survive.
      {"SecondStatementFails", "CREATE TABLE dummy (x); CREATE INDEX idx_clipboard_history_expires_at ON dummy (x);",
       5, "add_expires_at_to_clipboard_history", "index idx_clipboard_history_expires_at already exists",
       {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.file("quorvik.db");
    {
      RawDb raw(path);
      raw.exec(kVersion2Schema);
      raw.exec(c.arrange);
    }
    // Called directly and not through open_or_die, because here the failure is the expected result
    // and its error is examined.
    auto storage = open_database(path, OpenOptions{&clock_});
    ASSERT_FALSE(storage);
    EXPECT_EQ(storage.error().kind(), Kind::kMigration);
    EXPECT_EQ(storage.error().version(), c.version);
    EXPECT_EQ(storage.error().name(), c.migration);
    // For the first case this gives "cannot apply migration 3 (create_snippets): table snippets
    // already exists".
    EXPECT_EQ(storage.error().message(),
              fmt::format("cannot apply migration {} ({}): {}", c.version, c.migration, c.cause));
    ASSERT_NE(storage.error().source(), nullptr);
    EXPECT_EQ(storage.error().source()->sqlite_code, SQLITE_ERROR);

    RawDb raw(path);
    EXPECT_EQ(raw.ints("SELECT version FROM schema_version ORDER BY version"), c.versions_kept);
    EXPECT_EQ(raw.one_int("SELECT COUNT(*) FROM pragma_table_info('clipboard_history') WHERE name = 'expires_at'"),
              0);
  }
}

// Whatever is at the path, open_database either works or says clearly why
// not, and the operations after a successful open fail cleanly.
TEST_F(OpenDatabaseTest, DamagedFilesGiveClearErrors) {
  // A real file with content, to cut short.
  const auto good = dir_.file("good.db");
  {
    auto storage = open_or_die(good, clock_);
    ASSERT_TRUE(storage);
    // With no retention limit all 300 rows stay. At 1000 characters each they fill many pages,
    // which gives the cuts and flips below something to hit.
    ASSERT_TRUE(write_setting(*storage, "history_retention_limit", "unlimited"));
    for (int i = 0; i < 300; ++i) {
      ASSERT_TRUE(save_entry(*storage, {std::string(1000, static_cast<char>('a' + i % 26)), to_local(at()), i}));
    }
  }
  // Read only after the block has closed the storage. Closing the last connection moves the WAL's
  // content into the main file, so these bytes alone hold the whole database.
  const auto good_size = std::filesystem::file_size(good);
  std::string good_bytes(good_size, '\0');
  std::ifstream(good, std::ios::binary).read(good_bytes.data(), static_cast<std::streamsize>(good_size));

  struct Damage {
    const char* name;
    std::string bytes;
  };
  std::string flipped = good_bytes;
  // Starts after the first 4096 bytes, so the header stays intact and the damage lies deeper. A
  // step of 997 inverts about four bytes in each 4096-byte page, at offsets that shift from page
  // to page.
  for (std::size_t i = 4096; i < flipped.size(); i += 997) flipped[i] = static_cast<char>(~flipped[i]);
  const Damage damages[] = {
      {"Garbage", std::string(8192, '\x5a')},
      {"TextFile", "this is not a database\n"},
      {"HeaderOnly", good_bytes.substr(0, 100)},
      {"FirstPage", good_bytes.substr(0, 4096)},
      {"Half", good_bytes.substr(0, good_size / 2)},
      {"AllButLastByte", good_bytes.substr(0, good_size - 1)},
      {"BitFlips", flipped},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    TempDir dir;
    const auto path = dir.file("quorvik.db");
    // The temporary stream is flushed and closed at the end of the statement, before the open.
    // Writing a std::string keeps its zero bytes.
    std::ofstream(path, std::ios::binary) << damage.bytes;

    auto storage = open_database(path, OpenOptions{&clock_});
    // Either outcome is accepted, since SQLite may not notice damage until it reads the page
    // concerned.
    if (!storage) {
      // Only the kinds that belong to opening are allowed. An entry or settings kind here would
      // tell the user about an operation that was never asked for.
      const auto kind = storage.error().kind();
      EXPECT_TRUE(kind == Kind::kOpen || kind == Kind::kConfigure || kind == Kind::kInitSchemaVersion ||
                  kind == Kind::kReadSchemaVersion || kind == Kind::kMigration)
          << storage.error().kind_name();
      EXPECT_FALSE(storage.error().message().empty());
      ASSERT_NE(storage.error().source(), nullptr);
      continue;
    }
    // Opened: every operation answers, with a result or an error.
    (void)query_entries(**storage, 200);
    (void)save_entry(**storage, {"new", to_local(at()), 1});
    (void)get_entry_text(**storage, 1);
    (void)toggle_entry_pin(**storage, 2);
    (void)touch_entry(**storage, 3);
    (void)remove_entry(**storage, 4);
    (void)delete_expired(**storage);
    (void)apply_retention_limit(**storage);
    (void)read_settings(**storage);
    (void)query_snippets(**storage);
    (void)clear_entries(**storage);
  }
}

// A user folder such as C:\Users\Zoë: the file lands under that very name,
// outside any 8-bit code page as well, and its error texts show it in UTF-8.
TEST_F(OpenDatabaseTest, FolderNamesBeyondAsciiAreKept) {
  // A path built from char8_t text is converted from UTF-8 to the platform's own form, whatever
  // the current code page is.
  const std::filesystem::path folder = dir_.path() / std::u8string(u8"Zo\u00eb \u6570\u636e \u03a9");
  std::filesystem::create_directory(folder);
  const auto path = folder / "quorvik.db";
  ASSERT_TRUE(open_or_die(path, clock_));
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  // Exactly one entry means the database went into the folder made above. A name mangled on the
  // way to SQLite could have left a second entry beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);

  auto missing = open_database(folder / "gone" / "quorvik.db", OpenOptions{&clock_});
  ASSERT_FALSE(missing);
  // The search compares bytes, so the narrow literal must be compiled as UTF-8 to match.
  EXPECT_NE(missing.error().path().find("Zo\u00eb \u6570\u636e \u03a9"), std::string::npos)
      << missing.error().path();
}

TEST_F(OpenDatabaseTest, FindDamageNamesADamagedPageAndLeavesTheFileAlone) {
  const auto path = dir_.file("quorvik.db");
  {
    auto storage = open_or_die(path, clock_);
    ASSERT_TRUE(write_setting(*storage, "history_retention_limit", "unlimited"));
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(save_entry(*storage, {std::string(1000, 'a'), to_local(at()), i}));
    // The undamaged file must give no finding, otherwise the result further down would prove
    // nothing.
    EXPECT_EQ(find_damage(*storage), std::nullopt);
  }
  // One page of the history table, far from the schema page, made garbage:
  // the file still opens, and only reading that page fails.
  std::string bytes = read_file(path);
  const std::size_t page = 4096;
  // Integer division rounds down to a page boundary: 101 pages give 101 / 2 = 50, so the offset is
  // 50 * 4096 = 204800, the start of page 51. The page constant has to match the database's page
  // size, or the garbage would straddle two pages.
  const std::size_t middle = bytes.size() / page / 2 * page;
  // The replacement has the same length, so the file keeps its size and the other pages stay where
  // they were.
  bytes.replace(middle, page, std::string(page, '\x5a'));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

  auto storage = open_database(path, OpenOptions{&clock_});
  ASSERT_TRUE(storage) << storage.error().message();
  const auto damage = find_damage(**storage);
  ASSERT_TRUE(damage.has_value());
  EXPECT_FALSE(damage->empty());
  // Compared with the damaged bytes, not the good ones: find_damage reports and must not repair.
  EXPECT_EQ(read_file(path), bytes);
}

TEST_F(OpenDatabaseTest, UnopenablePathsGiveOpen) {
  const auto folder = dir_.file("a-folder");
  std::filesystem::create_directory(folder);
  // The explicit length 11 (3 + 1 + 7) keeps the zero byte inside the name. SQLite takes names
  // that end at the first zero byte, so passing this one on unchecked would open a file called
  // "bad".
  const std::filesystem::path paths[] = {
      folder,                                   // a directory, not a file
      dir_.file("missing-folder") / "quorvik.db",  // its folder does not exist
      std::filesystem::path(std::string("bad\0name.db", 11)),
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path.string());
    auto storage = open_database(path, OpenOptions{&clock_});
    ASSERT_FALSE(storage);
    EXPECT_EQ(storage.error().kind(), Kind::kOpen);
    EXPECT_EQ(storage.error().path(), path.string());
    // Only the start of the text is fixed. What follows is the cause, which is left open here.
    EXPECT_TRUE(storage.error().message().starts_with("cannot open the database at " + path.string() + ": "))
        << storage.error().message();
  }
}

TEST(StorageErrorTest, TextsFieldsAndSources) {
  // An extended SQLite code, so the check at the end also shows that it is not cut down to the
  // plain SQLITE_IOERR.
  const StorageCause cause{"disk I/O error", SQLITE_IOERR_WRITE};
  struct Case {
    StorageError error;
    const char* name;
    const char* text;
  };
  // Causes that do not come from SQLite carry nullopt as their code. The extreme ids check that
  // the whole 64-bit range is printed. The lowest one is written as a subtraction because
  // 9223372036854775808 does not fit a signed 64-bit literal.
  const Case cases[] = {
      {StorageError::resolve_data_dir({"unknown path", std::nullopt}), "ResolveDataDir",
       "cannot resolve the application data directory: unknown path"},
      {StorageError::create_dir("/data/Quorvik", {"Permission denied", std::nullopt}), "CreateDir",
       "cannot create the database directory /data/Quorvik: Permission denied"},
      {StorageError::open("/data/q.db", cause), "Open", "cannot open the database at /data/q.db: disk I/O error"},
      {StorageError::database(Kind::kConfigure, cause), "Configure",
       "cannot configure the database connection: disk I/O error"},
      {StorageError::database(Kind::kInitSchemaVersion, cause), "InitSchemaVersion",
       "cannot initialise the schema version table: disk I/O error"},
      {StorageError::database(Kind::kReadSchemaVersion, cause), "ReadSchemaVersion",
       "cannot read the current schema version: disk I/O error"},
      {StorageError::migration(3, "create_snippets", cause), "Migration",
       "cannot apply migration 3 (create_snippets): disk I/O error"},
      {StorageError::database(Kind::kInsert, cause), "Insert", "cannot save the clipboard entry: disk I/O error"},
      {StorageError::database(Kind::kQuery, cause), "Query", "cannot read the clipboard history: disk I/O error"},
      {StorageError::database(Kind::kUpdate, cause), "Update", "cannot update the clipboard entry: disk I/O error"},
      {StorageError::database(Kind::kDelete, cause), "Delete", "cannot delete the clipboard entry: disk I/O error"},
      {StorageError::database(Kind::kPrune, cause), "Prune", "cannot prune the clipboard history: disk I/O error"},
      {StorageError::sweeper_start({"Resource temporarily unavailable", std::nullopt}), "SweeperStart",
       "cannot start the expiry sweeper thread: Resource temporarily unavailable"},
      {StorageError::database(Kind::kReadSettings, cause), "ReadSettings", "cannot read the settings: disk I/O error"},
      {StorageError::database(Kind::kWriteSetting, cause), "WriteSetting", "cannot save the setting: disk I/O error"},
      {StorageError::entry_pinned(-9223372036854775807 - 1), "EntryPinned",
       "clipboard entry -9223372036854775808 is pinned and cannot be deleted"},
      {StorageError::entry_not_found(42), "EntryNotFound", "clipboard entry 42 does not exist"},
      {StorageError::snippet_not_found(9223372036854775807), "SnippetNotFound",
       "snippet 9223372036854775807 does not exist"},
      {StorageError::timestamp(12, {"trailing input", std::nullopt}), "Timestamp",
       "stored timestamp for entry 12 is not a valid RFC 3339 date: trailing input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.kind_name(), c.name);
    EXPECT_EQ(c.error.message(), c.text);
    // These three kinds state a rule or a missing row, with no failure underneath, so source()
    // must be null for them. A new kind without a cause has to be added here.
    const bool has_source = c.error.kind() != Kind::kEntryPinned && c.error.kind() != Kind::kEntryNotFound &&
                            c.error.kind() != Kind::kSnippetNotFound;
    EXPECT_EQ(c.error.source() != nullptr, has_source);
  }
  EXPECT_EQ(StorageError::open("/p", cause).source()->sqlite_code, SQLITE_IOERR_WRITE);
}

}  // namespace
}  // namespace qv
