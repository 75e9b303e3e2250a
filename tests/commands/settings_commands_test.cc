/*
 * Runs the settings commands and checks each on several sides: the reply, the rows it leaves in
 * the database and, for launch at startup, the state of login_. Commands go through the fixture's
 * call(), while raw() reads and prepares the tables directly, so a wrong row can't hide behind a
 * matching reply. Several tests break one step, by dropping the table, adding a trigger or setting
 * a failure text in login_, to pin the order in which a command does its work. That order differs:
 * the startup command registers before it stores, the retention command stores before it prunes.
 */
#include "commands/settings_commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "storage/settings.h"

namespace qv::commands {
namespace {

using testing::plain_failure;

class SettingsCommandsTest : public testing::CommandTest {
 protected:
  // Every value stored under the key. Comparing the result with a one-element vector therefore
  // also checks that the key has exactly one row, however often it was set.
  std::vector<std::string> stored(std::string_view key) {
    return raw().texts(fmt::format("SELECT value FROM settings WHERE key = '{}'", key));
  }

  // Rows written straight into the table: a capture would prune them to the limit in force.
  void fill_history(int entries) {
    // One connection for the whole fill, since a transaction belongs to the connection that began
    // it. The single commit spares a separate one for each of up to 2005 rows.
    testing_support::RawDb db = raw();
    db.exec("BEGIN");
    for (int i = 0; i < entries; ++i) {
      testing_support::RawEntry entry;
      entry.text = fmt::format("entry {}", i);
      // The time passed in grows by a second per entry, so a higher number means a newer entry.
      entry.captured_at = format_utc_time_text(testing_support::at(std::chrono::seconds(i)));
      testing_support::insert_raw(db.handle(), entry);
    }
    db.exec("COMMIT");
  }

  std::int64_t history_size() { return raw().one_int("SELECT COUNT(*) FROM clipboard_history"); }
};

// The row and the registration are set to disagree in both directions, so an answer taken from the
// row would fail either way.
TEST_F(SettingsCommandsTest, GetSettingsAnswersDefaultsAndTheRegistrationNotTheRow) {
  login_.registered = false;
  ASSERT_TRUE(call("set_setting", {{"key", "launch_at_startup"}, {"value", "true"}}));
  const CommandReply reply = call("get_settings");
  ASSERT_TRUE(reply) << reply.error();
  // Compared as text, which fixes the order of the fields as well as their values.
  EXPECT_EQ(reply->dump(),
            R"({"deletePinnedAllowed":false,"launchAtStartup":false,"language":"en",)"
            R"("historyRetentionLimit":2000,"translationLanguage":"it"})");

  login_.registered = true;
  ASSERT_TRUE(call("set_setting", {{"key", "launch_at_startup"}, {"value", "false"}}));
  EXPECT_EQ(call("get_settings").value_or(Json())["launchAtStartup"], true);

  // A registration that can't be read fails the whole command; the other settings aren't answered
  // without it.
  login_.fail_with = "cannot read the autostart entry";
  EXPECT_EQ(call("get_settings"), plain_failure("cannot read the autostart entry"));
}

// A reply equals a plain Json only when it holds a value, so these comparisons check success too.
TEST_F(SettingsCommandsTest, SetSettingStoresAnyKeyAndValueUnchecked) {
  EXPECT_EQ(call("set_setting", {{"key", "delete_pinned_allowed"}, {"value", "TRUE"}}), Json(nullptr));
  EXPECT_EQ(call("set_setting", {{"key", "nobody reads this"}, {"value", ""}}), Json(nullptr));
  EXPECT_EQ(call("set_setting", {{"key", "translation_language"}, {"value", "ko"}}), Json(nullptr));
  EXPECT_EQ(stored("delete_pinned_allowed"), std::vector<std::string>{"TRUE"});
  // A row holding empty text, which differs from no row: that would give an empty vector.
  EXPECT_EQ(stored("nobody reads this"), std::vector<std::string>{""});

  const Json settings = call("get_settings").value_or(Json());
  EXPECT_EQ(settings["deletePinnedAllowed"], false);  // only "true" and "1" read as true
  EXPECT_EQ(settings["translationLanguage"], "ko");
}

TEST_F(SettingsCommandsTest, StorageFailuresArePlainMessages) {
  raw().exec("DROP TABLE settings");
  for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
           {"get_settings", Json::object()},
           {"set_setting", {{"key", "language"}, {"value", "it"}}},
           {"set_history_retention_limit", {{"limit", 5}}},
       }) {
    const CommandReply reply = call(command, args);
    ASSERT_FALSE(reply) << command;
    ASSERT_TRUE(reply.error().is_string()) << command << ": " << reply.error();
    EXPECT_NE(reply.error().get<std::string>().find("no such table: settings"), std::string::npos)
        << command << ": " << reply.error();
  }
}

TEST_F(SettingsCommandsTest, LaunchAtStartupStoresAndAnswersTheStateInForce) {
  EXPECT_EQ(call("set_launch_at_startup", {{"enabled", true}}), Json(true));
  EXPECT_TRUE(login_.registered);
  EXPECT_EQ(stored("launch_at_startup"), std::vector<std::string>{"true"});

  EXPECT_EQ(call("set_launch_at_startup", {{"enabled", false}}), Json(false));
  EXPECT_FALSE(login_.registered);
  EXPECT_EQ(stored("launch_at_startup"), std::vector<std::string>{"false"});
}

// The "false" row stored first is what both failures must leave untouched.
TEST_F(SettingsCommandsTest, ARegistrationThatFailsLeavesTheRowAsItWas) {
  ASSERT_EQ(call("set_launch_at_startup", {{"enabled", false}}), Json(false));

  login_.enable_fails_with = "cannot create the autostart folder /ro/autostart: Permission denied";
  EXPECT_EQ(call("set_launch_at_startup", {{"enabled", true}}),
            plain_failure("cannot create the autostart folder /ro/autostart: Permission denied"));
  EXPECT_EQ(stored("launch_at_startup"), std::vector<std::string>{"false"});

  // The check after the change fails too: still nothing stored.
  login_.enable_fails_with.reset();
  // Enabling now succeeds and reading the state back fails, so the store must come after that
  // read.
  login_.fail_with = "cannot read the autostart entry";
  EXPECT_EQ(call("set_launch_at_startup", {{"enabled", true}}), plain_failure("cannot read the autostart entry"));
  EXPECT_EQ(stored("launch_at_startup"), std::vector<std::string>{"false"});
}

// The reverse case: the registration is done before the store fails, and it isn't rolled back.
TEST_F(SettingsCommandsTest, AFailedStoreKeepsTheRegistrationChange) {
  raw().exec("DROP TABLE settings");
  const CommandReply reply = call("set_launch_at_startup", {{"enabled", true}});
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().is_string()) << reply.error();
  EXPECT_TRUE(login_.registered);
}

// With 620 entries a limit of 500 prunes 120 and one of 700 prunes none. A null limit and a
// missing key both store "unlimited", reported as null.
TEST_F(SettingsCommandsTest, RetentionLimitIsStoredThenApplied) {
  struct Case {
    Json limit;  // null for no limit; absent when discarded
    bool send_key;
    std::string stored;
    std::int64_t pruned;
    Json reported;
  };
  const std::vector<Case> cases = {
      {500, true, "500", 120, 500},
      {Json(nullptr), true, "unlimited", 0, Json(nullptr)},
      {Json(), false, "unlimited", 0, Json(nullptr)},
      {700, true, "700", 0, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored + (c.send_key ? "" : " (no key)"));
    // Each case needs the full 620 again, because the first leaves only 500.
    raw().exec("DELETE FROM clipboard_history");
    fill_history(620);
    const Json args = c.send_key ? Json{{"limit", c.limit}} : Json::object();
    EXPECT_EQ(call("set_history_retention_limit", args), Json(c.pruned));
    EXPECT_EQ(stored("history_retention_limit"), std::vector<std::string>{c.stored});
    EXPECT_EQ(history_size(), 620 - c.pruned);
    EXPECT_EQ(call("get_settings").value_or(Json())["historyRetentionLimit"], c.reported);
  }
}

// Zero doesn't empty the history: the row keeps "0", but the limit applied is 2000, so 2005
// entries lose 5.
TEST_F(SettingsCommandsTest, RetentionZeroIsStoredAndReadsAsTheDefault) {
  fill_history(2005);
  EXPECT_EQ(call("set_history_retention_limit", {{"limit", 0}}), Json(5));
  EXPECT_EQ(stored("history_retention_limit"), std::vector<std::string>{"0"});
  EXPECT_EQ(history_size(), 2000);
  EXPECT_EQ(call("get_settings").value_or(Json())["historyRetentionLimit"], 2000);
}

// Entries 0 and 1 are pinned, leaving 2, 3 and 4 to count against the limit of 1. The newest, 4,
// stays and two are deleted.
TEST_F(SettingsCommandsTest, RetentionKeepsPinnedEntriesOutOfTheCount) {
  fill_history(5);
  raw().exec("UPDATE clipboard_history SET pinned = 1, expires_at = NULL WHERE text IN ('entry 0', 'entry 1')");
  EXPECT_EQ(call("set_history_retention_limit", {{"limit", 1}}), Json(2));
  EXPECT_EQ(raw().texts("SELECT text FROM clipboard_history ORDER BY id"),
            (std::vector<std::string>{"entry 0", "entry 1", "entry 4"}));
}

// The limit is stored before the prune and outlives its failure, so the row says 1 while all three
// entries remain.
TEST_F(SettingsCommandsTest, AFailedPruneKeepsTheStoredLimit) {
  fill_history(3);
  // A trigger makes every delete from the history fail.
  raw().exec("CREATE TRIGGER no_delete BEFORE DELETE ON clipboard_history BEGIN SELECT RAISE(ABORT, 'kept'); END");
  const CommandReply reply = call("set_history_retention_limit", {{"limit", 1}});
  ASSERT_FALSE(reply);
  ASSERT_TRUE(reply.error().is_string()) << reply.error();
  EXPECT_EQ(stored("history_retention_limit"), std::vector<std::string>{"1"});
  EXPECT_EQ(history_size(), 3);
}

}  // namespace
}  // namespace qv::commands
