#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "storage/history.h"
#include "storage/settings.h"
#include "storage_test_support.h"

namespace qv {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using Kind = StorageError::Kind;

constexpr const char* kSecret = "AKIAIOSFODNN7EXAMPLE";  // a cloud access key id

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_ = open_or_die(dir_.file("quorvik.db"), clock_, form_);
    ASSERT_TRUE(storage_);
    raw_ = std::make_unique<RawDb>(dir_.file("quorvik.db"));
  }

  CapturedText capture(std::string text, std::chrono::nanoseconds after = {},
                       std::optional<std::uint32_t> sequence = std::nullopt) {
    return CapturedText{std::move(text), to_local(at(after)), sequence};
  }

  StoredEntry save(std::string text, std::chrono::nanoseconds after = {}) {
    auto saved = save_entry(*storage_, capture(std::move(text), after));
    EXPECT_TRUE(saved) << saved.error().message();
    return saved.value_or(StoredEntry{});
  }

  void set(std::string_view key, std::string_view value) { ASSERT_TRUE(write_setting(*storage_, key, value)); }

  std::vector<std::string> listed_texts() {
    auto entries = query_entries(*storage_, 200);
    EXPECT_TRUE(entries) << entries.error().message();
    std::vector<std::string> texts;
    for (const auto& e : entries.value_or(std::vector<StoredEntry>{})) texts.push_back(e.text);
    return texts;
  }

  std::vector<std::string> stored_texts() { return raw_->texts("SELECT text FROM clipboard_history ORDER BY id"); }

  PruneForm form_ = PruneForm::kCounted;
  TempDir dir_;
  FakeClock clock_{at()};
  std::shared_ptr<Storage> storage_;
  std::unique_ptr<RawDb> raw_;
};

// The tests whose outcome goes through the retention prune run with both of
// its statements.
class RetentionTest : public HistoryTest, public ::testing::WithParamInterface<PruneForm> {
 protected:
  RetentionTest() { form_ = GetParam(); }
};

TEST_F(HistoryTest, SaveStoresEveryCaptureAsItsOwnRow) {
  auto first = save_entry(*storage_, capture("same", 0ms, 7));
  auto second = save_entry(*storage_, capture("same", 250ms, std::nullopt));
  ASSERT_TRUE(first && second);

  EXPECT_EQ(*first, (StoredEntry{first->id, "same", to_local(at()), 7u, false, std::nullopt}));
  EXPECT_GT(second->id, first->id);
  EXPECT_FALSE(second->sequence);

  EXPECT_EQ(raw_->texts("SELECT captured_at FROM clipboard_history ORDER BY id"),
            (std::vector<std::string>{"2024-03-05T08:09:10+00:00", "2024-03-05T08:09:10.250+00:00"}));
  EXPECT_EQ(raw_->texts("SELECT quote(sequence) FROM clipboard_history ORDER BY id"),
            (std::vector<std::string>{"7", "NULL"}));

  auto listed = query_entries(*storage_, 200);
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (std::vector<StoredEntry>{*second, *first}));
}

TEST_F(HistoryTest, SensitiveTextExpires180SecondsAfterCapture) {
  struct Case {
    const char* text;
    std::optional<std::string> stored_expiry;
  };
  const Case cases[] = {
      {kSecret, "2024-03-05T08:12:10.500+00:00"},
      {"aws_access_key_id = AKIAIOSFODNN7EXAMPLE\n", "2024-03-05T08:12:10.500+00:00"},
      {"just some notes", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto saved = save_entry(*storage_, capture(c.text, 500ms));
    ASSERT_TRUE(saved);
    EXPECT_EQ(raw_->texts(fmt::format("SELECT quote(expires_at) FROM clipboard_history WHERE id = {}", saved->id)),
              std::vector<std::string>{c.stored_expiry ? "'" + *c.stored_expiry + "'" : "NULL"});
    if (c.stored_expiry) {
      ASSERT_TRUE(saved->expires_at);
      EXPECT_EQ(saved->expires_at->instant, at(500ms) + 180s);
      EXPECT_EQ(*saved->expires_at, to_local(at(500ms) + 180s));
    } else {
      EXPECT_FALSE(saved->expires_at);
    }
  }
}

TEST_P(RetentionTest, PruneKeepsTheNewestUnpinnedEntries) {
  struct Step {
    const char* text;
    std::chrono::milliseconds after;
  };
  struct Case {
    const char* name;
    const char* limit;                // stored setting, or nullptr for none
    std::vector<RawEntry> existing;   // rows before the save
    std::vector<std::string> kept;    // texts left, in id order
  };
  const std::string past = "2024-03-05T08:00:00+00:00";
  const std::string expired = "2024-03-05T08:05:00+00:00";  // before the fake "now"
  const Case cases[] = {
      {"PinnedNeverCounts", "2",
       {{.text = "pinned", .captured_at = "2024-03-05T07:00:00+00:00", .pinned = 1},
        {.text = "a", .captured_at = past},
        {.text = "b", .captured_at = "2024-03-05T08:01:00+00:00"}},
       {"pinned", "b", "new"}},
      {"Unlimited", "unlimited", {{.text = "a"}, {.text = "b"}, {.text = "c"}}, {"a", "b", "c", "new"}},
      {"DefaultIs2000", nullptr, {{.text = "a"}}, {"a", "new"}},
      {"TieGoesToHigherId", "2",
       {{.text = "low id", .captured_at = past}, {.text = "high id", .captured_at = past}},
       {"high id", "new"}},
      {"ExpiredStillCounts", "2",
       {{.text = "old", .captured_at = "2024-03-05T07:00:00+00:00"},
        {.text = "expired", .captured_at = past, .expires_at = expired}},
       {"expired", "new"}},
      {"NewIsNotAlwaysNewest", "1",
       {{.text = "future", .captured_at = "2030-01-01T00:00:00+00:00"}},
       {"future"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    raw_->exec("DELETE FROM clipboard_history; DELETE FROM settings;");
    if (c.limit) set(kHistoryRetentionLimitKey, c.limit);
    for (const auto& row : c.existing) insert_raw(raw_->handle(), row);

    auto saved = save_entry(*storage_, capture("new"));
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(saved->text, "new");
    EXPECT_EQ(stored_texts(), c.kept);
  }
}

TEST_P(RetentionTest, ApplyRetentionLimitCountsWhatItDeleted) {
  for (int i = 0; i < 5; ++i) save(fmt::format("e{}", i), std::chrono::seconds(i));
  raw_->exec("UPDATE clipboard_history SET pinned = 1 WHERE text = 'e0'");

  set(kHistoryRetentionLimitKey, "unlimited");
  EXPECT_EQ(apply_retention_limit(*storage_).value_or(99), 0u);
  set(kHistoryRetentionLimitKey, "2");
  EXPECT_EQ(apply_retention_limit(*storage_).value_or(99), 2u);
  EXPECT_EQ(stored_texts(), (std::vector<std::string>{"e0", "e3", "e4"}));
  EXPECT_EQ(apply_retention_limit(*storage_).value_or(99), 0u);
}

// Each way a save can fail after its INSERT leaves the table as it was.
TEST_P(RetentionTest, FailedSaveLeavesNoRow) {
  struct Case {
    const char* name;
    const char* arrange;
    const char* undo;
    Kind kind;
    const char* text;
  };
  const Case cases[] = {
      {"PruneFails", "CREATE TRIGGER block BEFORE DELETE ON clipboard_history BEGIN SELECT RAISE(ABORT, 'no'); END;",
       "DROP TRIGGER block;", Kind::kPrune, "cannot prune the clipboard history: no"},
      {"SettingsUnreadable", "ALTER TABLE settings RENAME TO settings_away;",
       "ALTER TABLE settings_away RENAME TO settings;", Kind::kReadSettings,
       "cannot read the settings: no such table: settings"},
      {"InsertFails", "CREATE TRIGGER block BEFORE INSERT ON clipboard_history BEGIN SELECT RAISE(ABORT, 'no'); END;",
       "DROP TRIGGER block;", Kind::kInsert, "cannot save the clipboard entry: no"},
  };
  set(kHistoryRetentionLimitKey, "1");
  save("kept");
  const char* kSequence = "SELECT seq FROM sqlite_sequence WHERE name = 'clipboard_history'";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t last_id = raw_->one_int(kSequence);
    raw_->exec(c.arrange);
    auto saved = save_entry(*storage_, capture("lost", 1s));
    raw_->exec(c.undo);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), c.kind);
    EXPECT_EQ(saved.error().message(), c.text);
    EXPECT_EQ(stored_texts(), std::vector<std::string>{"kept"});
    EXPECT_EQ(raw_->one_int(kSequence), last_id);
    // The connection was not left inside a transaction: the next save works
    // (and, being older than "kept", is pruned at once).
    auto next = save_entry(*storage_, capture("next", -1h));
    ASSERT_TRUE(next) << next.error().message();
    EXPECT_EQ(stored_texts(), std::vector<std::string>{"kept"});
  }
}

TEST_F(HistoryTest, QueryListsPinnedThenNewestUnexpired) {
  const std::string now_plus = "2024-03-05T09:00:00+00:00";
  const std::string now_minus = "2024-03-05T08:00:00+00:00";
  insert_raw(raw_->handle(), {.text = "pinned old", .captured_at = "2024-03-01T00:00:00+00:00", .pinned = 1});
  insert_raw(raw_->handle(), {.text = "pinned new", .captured_at = "2024-03-02T00:00:00+00:00", .pinned = 1});
  insert_raw(raw_->handle(), {.text = "tie low", .captured_at = "2024-03-04T00:00:00+00:00"});
  insert_raw(raw_->handle(), {.text = "tie high", .captured_at = "2024-03-04T00:00:00+00:00"});
  insert_raw(raw_->handle(), {.text = "oldest", .captured_at = "2024-03-03T00:00:00+00:00"});
  insert_raw(raw_->handle(), {.text = "fraction", .captured_at = "2024-03-04T00:00:00.5+00:00"});
  insert_raw(raw_->handle(), {.text = "expiring later", .captured_at = "2024-03-04T01:00:00+00:00",
                              .expires_at = now_plus});
  insert_raw(raw_->handle(), {.text = "expired", .captured_at = "2024-03-05T00:00:00+00:00", .expires_at = now_minus});
  // Expiry exactly now counts as expired.
  insert_raw(raw_->handle(), {.text = "expiring now", .captured_at = "2024-03-05T00:00:00+00:00",
                              .expires_at = "2024-03-05T08:09:10+00:00"});

  EXPECT_EQ(listed_texts(), (std::vector<std::string>{"pinned new", "pinned old", "expiring later", "fraction",
                                                      "tie high", "tie low", "oldest"}));
  auto limited = query_entries(*storage_, 2);
  ASSERT_TRUE(limited);
  ASSERT_EQ(limited->size(), 4u);
  EXPECT_EQ((*limited)[3].text, "fraction");
  auto none = query_entries(*storage_, 0);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->size(), 2u);

  // Once the clock passes its expiry, the expiring entry is gone from the list.
  clock_.set(at(51min));
  EXPECT_EQ(listed_texts().size(), 6u);
}

TEST_F(HistoryTest, TouchMovesAnEntryToTheTopOfItsGroup) {
  const StoredEntry old = save("old");
  save("newer", 1s);
  const StoredEntry pinned_old = save("pinned old", 2s);
  save("pinned newer", 3s);
  raw_->exec("UPDATE clipboard_history SET pinned = 1 WHERE text LIKE 'pinned%'");

  clock_.set(at(1h));
  auto touched = touch_entry(*storage_, old.id);
  ASSERT_TRUE(touched) << touched.error().message();
  EXPECT_EQ(touched->id, old.id);
  EXPECT_EQ(touched->captured_at, to_local(at(1h)));
  ASSERT_TRUE(touch_entry(*storage_, pinned_old.id));
  EXPECT_EQ(listed_texts(), (std::vector<std::string>{"pinned old", "pinned newer", "old", "newer"}));
  EXPECT_EQ(raw_->one_int("SELECT COUNT(*) FROM clipboard_history"), 4);
}

// The operations that only see live entries refuse a missing or expired one.
TEST_F(HistoryTest, MissingOrExpiredEntriesAreNotFound) {
  const StoredEntry secret = save(kSecret);
  clock_.set(at(180s));  // its expiry is now: expired
  const std::int64_t missing = secret.id + 100;
  for (std::int64_t id : {secret.id, missing}) {
    SCOPED_TRACE(id);
    const std::string text = fmt::format("clipboard entry {} does not exist", id);
    auto touched = touch_entry(*storage_, id);
    auto toggled = toggle_entry_pin(*storage_, id);
    auto read = get_entry_text(*storage_, id);
    ASSERT_FALSE(touched || toggled || read);
    for (const StorageError* error : {&touched.error(), &toggled.error(), &read.error()}) {
      EXPECT_EQ(error->kind(), Kind::kEntryNotFound);
      EXPECT_EQ(error->id(), id);
      EXPECT_EQ(error->message(), text);
    }
  }
  // Nothing was changed by the refused calls.
  EXPECT_EQ(raw_->texts("SELECT captured_at || ' ' || pinned || ' ' || expires_at FROM clipboard_history"),
            std::vector<std::string>{"2024-03-05T08:09:10+00:00 0 2024-03-05T08:12:10+00:00"});
}

TEST_F(HistoryTest, PinningClearsExpiryForGood) {
  const StoredEntry secret = save(kSecret);
  ASSERT_TRUE(secret.expires_at);

  auto pinned = toggle_entry_pin(*storage_, secret.id);
  ASSERT_TRUE(pinned);
  EXPECT_TRUE(pinned->pinned);
  EXPECT_FALSE(pinned->expires_at);

  auto unpinned = toggle_entry_pin(*storage_, secret.id);
  ASSERT_TRUE(unpinned);
  EXPECT_FALSE(unpinned->pinned);
  EXPECT_FALSE(unpinned->expires_at);

  // Long past its old expiry it is still there and is never swept.
  clock_.set(at(24h));
  EXPECT_EQ(get_entry_text(*storage_, secret.id).value_or(""), kSecret);
  EXPECT_TRUE(delete_expired(*storage_).value().empty());
}

TEST_F(HistoryTest, RemoveRespectsThePinnedSetting) {
  const StoredEntry pinned = save("pinned");
  const StoredEntry plain = save("plain", 1s);
  const StoredEntry expired = save(kSecret, 2s);
  ASSERT_TRUE(toggle_entry_pin(*storage_, pinned.id));
  clock_.set(at(1h));  // the secret has expired but is not swept

  auto refused = remove_entry(*storage_, pinned.id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Kind::kEntryPinned);
  EXPECT_EQ(refused.error().message(), fmt::format("clipboard entry {} is pinned and cannot be deleted", pinned.id));
  EXPECT_TRUE(remove_entry(*storage_, plain.id));
  EXPECT_TRUE(remove_entry(*storage_, expired.id));
  EXPECT_EQ(stored_texts(), std::vector<std::string>{"pinned"});

  auto missing = remove_entry(*storage_, plain.id);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), fmt::format("clipboard entry {} does not exist", plain.id));

  for (const char* allowed : {"true", "1"}) {
    set(kDeletePinnedAllowedKey, allowed);
    const StoredEntry again = save("pinned again", 3s);
    ASSERT_TRUE(toggle_entry_pin(*storage_, again.id));
    EXPECT_TRUE(remove_entry(*storage_, again.id)) << allowed;
  }
  EXPECT_TRUE(remove_entry(*storage_, pinned.id));
  EXPECT_TRUE(stored_texts().empty());
}

TEST_F(HistoryTest, ClearCountsExpiredRowsAndSparesPinnedUnlessAllowed) {
  EXPECT_EQ(clear_entries(*storage_).value_or(99), 0u);
  save("a");
  save("b", 1s);
  save(kSecret, 2s);
  const StoredEntry pinned = save("pinned", 3s);
  ASSERT_TRUE(toggle_entry_pin(*storage_, pinned.id));
  clock_.set(at(1h));

  EXPECT_EQ(clear_entries(*storage_).value_or(99), 3u);
  EXPECT_EQ(stored_texts(), std::vector<std::string>{"pinned"});
  set(kDeletePinnedAllowedKey, "true");
  EXPECT_EQ(clear_entries(*storage_).value_or(99), 1u);
  EXPECT_TRUE(stored_texts().empty());
}

TEST_F(HistoryTest, DeleteExpiredTakesOnlyWhatHasExpired) {
  EXPECT_TRUE(delete_expired(*storage_).value().empty());
  const StoredEntry first = save(kSecret);
  const StoredEntry second = save(kSecret, 10s);
  const StoredEntry pinned = save(kSecret, 20s);
  save("plain");
  ASSERT_TRUE(toggle_entry_pin(*storage_, pinned.id));

  clock_.set(at(180s));  // exactly the first one's expiry
  EXPECT_EQ(delete_expired(*storage_).value(), std::vector<std::int64_t>{first.id});
  EXPECT_TRUE(delete_expired(*storage_).value().empty());
  clock_.set(at(1h));
  EXPECT_EQ(delete_expired(*storage_).value(), std::vector<std::int64_t>{second.id});
  EXPECT_EQ(stored_texts(), (std::vector<std::string>{kSecret, "plain"}));
}

// A row another writer damaged fails the operation that reads it, with the
// row's id for a bad time and the operation's own variant otherwise, and the
// row stays as it was.
TEST_F(HistoryTest, UnreadableRowsFailTheReadingOperation) {
  // The updating operation is one that leaves the damaged column as it is:
  // touch_entry rewrites captured_at and pinning clears expires_at.
  enum Op { kTouch, kToggle };
  struct Case {
    const char* name;
    const char* damage;  // an UPDATE of the one row
    Kind list;           // what query_entries gives
    Op op;
    Kind update;  // what the updating operation gives
  };
  const Case cases[] = {
      {"CapturedAtNotRfc3339", "SET captured_at = '05/03/2024 08:09'", Kind::kTimestamp, kToggle, Kind::kTimestamp},
      // Pinning would clear the expiry for good.
      {"ExpiringWithCapturedAtNotRfc3339", "SET captured_at = 'noon', expires_at = '2099-01-01T00:00:00+00:00'",
       Kind::kTimestamp, kToggle, Kind::kTimestamp},
      {"ExpiresAtNotRfc3339", "SET expires_at = '2099-13-01T00:00:00+00:00'", Kind::kTimestamp, kTouch,
       Kind::kTimestamp},
      // Valid dates beyond what an instant holds are refused, not wrapped round.
      {"CapturedAtInYearOne", "SET captured_at = '0001-01-01T00:00:00+00:00'", Kind::kTimestamp, kToggle,
       Kind::kTimestamp},
      {"ExpiresAtInYear9999", "SET expires_at = '9999-12-31T23:59:59+00:00'", Kind::kTimestamp, kTouch,
       Kind::kTimestamp},
      {"SequenceTooLarge", "SET sequence = 4294967296", Kind::kQuery, kToggle, Kind::kUpdate},
      {"SequenceNegative", "SET sequence = -1", Kind::kQuery, kTouch, Kind::kUpdate},
      {"SequenceText", "SET sequence = 'seven'", Kind::kQuery, kToggle, Kind::kUpdate},
      {"SequenceReal", "SET sequence = 1.5", Kind::kQuery, kTouch, Kind::kUpdate},
      {"TextBlob", "SET text = x'00ff'", Kind::kQuery, kToggle, Kind::kUpdate},
      {"ExpiresAtBlob", "SET expires_at = x'32303939'", Kind::kQuery, kTouch, Kind::kUpdate},
  };
  auto row_as_text = [&] {
    return raw_->texts("SELECT quote(text) || quote(captured_at) || quote(sequence) || quote(pinned) "
                       "|| quote(expires_at) FROM clipboard_history");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    raw_->exec("DELETE FROM clipboard_history");
    const std::int64_t id = insert_raw(raw_->handle(), {.text = "t", .captured_at = "2024-03-05T08:00:00+00:00"});
    // A blob or text expiry that sorts after "now" keeps the row visible.
    raw_->exec(fmt::format("UPDATE clipboard_history {} WHERE id = {}", c.damage, id));
    const auto before = row_as_text();

    auto listed = query_entries(*storage_, 200);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind(), c.list) << listed.error().message();
    if (c.list == Kind::kTimestamp) {
      EXPECT_EQ(listed.error().id(), id);
      EXPECT_TRUE(listed.error().message().starts_with(
          fmt::format("stored timestamp for entry {} is not a valid RFC 3339 date: ", id)));
    }
    EXPECT_EQ(row_as_text(), before);

    auto updated = c.op == kTouch ? touch_entry(*storage_, id) : toggle_entry_pin(*storage_, id);
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().kind(), c.update) << updated.error().message();
    // The update was undone: no moved capture time, no flipped pin.
    EXPECT_EQ(row_as_text(), before);
  }
}

TEST_F(HistoryTest, AnyTextComesBackByteForByte) {
  // Every Unicode scalar value once, NUL included, then a large text.
  std::string every;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x80) {
      every += static_cast<char>(c);
    } else if (c < 0x800) {
      every += static_cast<char>(0xC0 | (c >> 6));
      every += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      every += static_cast<char>(0xE0 | (c >> 12));
      every += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      every += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      every += static_cast<char>(0xF0 | (c >> 18));
      every += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      every += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      every += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  std::string large(16 << 20, 'x');
  for (std::size_t i = 0; i < large.size(); i += 4096) large[i] = '\n';
  const std::string texts[] = {"", every, large, "emoji \xF0\x9F\x98\x80 and \xE2\x82\xAC", std::string("a\0b", 3)};

  for (const auto& text : texts) {
    SCOPED_TRACE(text.size());
    auto saved = save_entry(*storage_, capture(text));
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_TRUE(saved->text == text);
    auto read = get_entry_text(*storage_, saved->id);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_TRUE(*read == text);
    auto listed = query_entries(*storage_, 1);
    ASSERT_TRUE(listed);
    ASSERT_FALSE(listed->empty());
    EXPECT_TRUE(listed->back().text == text);
  }
}

TEST_F(HistoryTest, TextOverTheDatabaseLimitIsRefusedCleanly) {
  {
    LockedConnection connection = storage_->lock();
    sqlite3_limit(connection.handle(), SQLITE_LIMIT_LENGTH, 1 << 20);
  }
  auto saved = save_entry(*storage_, capture(std::string((1 << 20) + 1, 'x')));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), Kind::kInsert);
  EXPECT_EQ(saved.error().message(), "cannot save the clipboard entry: string or blob too big");
  EXPECT_TRUE(stored_texts().empty());
  EXPECT_TRUE(save_entry(*storage_, capture("small")));
}

INSTANTIATE_TEST_SUITE_P(Prune, RetentionTest, ::testing::Values(PruneForm::kCounted, PruneForm::kNotIn),
                         [](const auto& param_info) { return param_info.param == PruneForm::kCounted ? "Counted" : "NotIn"; });

}  // namespace
}  // namespace qv
