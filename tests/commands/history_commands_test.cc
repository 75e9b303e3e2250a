#include "commands/history_commands.h"
#include "commands/command_layer.h"
#include "commands/page_json.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "storage/history.h"
#include "storage/settings.h"
#include "storage/storage_test_support.h"
#include "support/system_texts.h"

namespace qv::commands {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr const char* kSecret = "AKIAIOSFODNN7EXAMPLE";  // a cloud access key id: expires

using testing::command_failure;
using testing::plain_failure;

class HistoryCommandsTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    on_clipboard_retry_ = [this](std::chrono::milliseconds) {
      during_write_.push_back({peek_mark(), port_->text()});
    };
    CommandTest::SetUp();
  }

  void pin(std::int64_t id) {
    auto pinned = toggle_entry_pin(*storage_, id);
    ASSERT_TRUE(pinned && pinned->pinned);
  }

  std::vector<std::int64_t> listed_ids() {
    const CommandReply reply = call("list_history");
    EXPECT_TRUE(reply) << reply.error();
    std::vector<std::int64_t> ids;
    for (const Json& entry : reply.value_or(Json::array())) ids.push_back(entry["id"].get<std::int64_t>());
    return ids;
  }

  std::optional<PendingCopy::Mark> peek_mark() {
    auto mark = pending_->take();
    if (mark) pending_->set(mark->entry_id, mark->copied_at);
    return mark;
  }

  struct DuringWrite {
    std::optional<PendingCopy::Mark> mark;
    std::optional<std::string> clipboard_text;
  };

  std::vector<DuringWrite> during_write_;
};

TEST_F(HistoryCommandsTest, ListsEveryPinnedEntryThenTheNewest200) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 253; ++i) ids.push_back(save(fmt::format("entry {}", i), std::chrono::seconds(i)));
  for (int i : {10, 20, 30}) pin(ids[i]);

  std::vector<std::int64_t> want = {ids[30], ids[20], ids[10]};
  for (int i = 252; want.size() < 203; --i) {
    if (i != 10 && i != 20 && i != 30) want.push_back(ids[i]);
  }
  EXPECT_EQ(listed_ids(), want);
}

TEST_F(HistoryCommandsTest, ListsEntriesAsThePageReadsThem) {
  const std::int64_t plain = save("plain");
  const std::int64_t numbered = save("numbered", 1s, 7);
  const std::int64_t secret = save(kSecret, 2s);

  const CommandReply reply = call("list_history");
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(reply->size(), 3u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : (*reply)[2].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "text", "capturedAt", "sequence", "pinned", "expiresAt",
                                            "textTruncated"}));
  EXPECT_EQ((*reply)[2]["id"], plain);
  EXPECT_EQ((*reply)[2]["sequence"], nullptr);
  EXPECT_EQ((*reply)[2]["expiresAt"], nullptr);
  EXPECT_EQ((*reply)[1]["id"], numbered);
  EXPECT_EQ((*reply)[1]["sequence"], 7);
  EXPECT_EQ((*reply)[0]["id"], secret);
  EXPECT_TRUE((*reply)[0]["expiresAt"].is_string());
}

TEST_F(HistoryCommandsTest, ListSendsTheStartOfLongTextsAndGetEntryTextTheWhole) {
  // A word just inside the part the page searches, and one past it.
  std::string whole = std::string(kPageTextChars - 6, 'a') + "needle" + std::string(1000, 'b') + "beyond";
  const std::int64_t id = save(whole);
  const std::int64_t pinned = save(whole, 1s);
  ASSERT_TRUE(call("toggle_pin", {{"id", pinned}}));
  const std::int64_t small = save("small", 2s);

  const CommandReply reply = call("list_history");
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(reply->size(), 3u);
  for (const Json& listed : *reply) {
    SCOPED_TRACE(listed["id"].get<std::int64_t>());
    const std::string text = listed["text"].get<std::string>();
    if (listed["id"] == small) {
      EXPECT_EQ(text, "small");
      EXPECT_EQ(listed["textTruncated"], false);
      continue;
    }
    EXPECT_EQ(text.size(), kPageTextChars);
    EXPECT_TRUE(text.ends_with("needle"));
    EXPECT_EQ(listed["textTruncated"], true);
  }

  const CommandReply full = call("get_entry_text", {{"entryId", id}});
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(*full, whole);
  const CommandReply missing = call("get_entry_text", {{"entryId", 999}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error()["kind"], "storage");
  EXPECT_EQ(missing.error()["message"], "clipboard entry 999 does not exist");
}

TEST_F(HistoryCommandsTest, ListFailsWholeWithThePlainStorageText) {
  const std::int64_t id = save("fine");
  raw().exec("UPDATE clipboard_history SET captured_at = 'yesterday'");

  const CommandReply reply = call("list_history");
  ASSERT_FALSE(reply);
  ASSERT_TRUE(reply.error().is_string()) << reply.error();
  EXPECT_TRUE(reply.error().get<std::string>().starts_with(
      fmt::format("stored timestamp for entry {} is not a valid RFC 3339 date: ", id)))
      << reply.error();
}

TEST_F(HistoryCommandsTest, TogglePinClearsTheExpiryForGood) {
  const std::int64_t secret = save(kSecret);

  const CommandReply pinned = call("toggle_pin", {{"id", secret}});
  ASSERT_TRUE(pinned) << pinned.error();
  EXPECT_EQ((*pinned)["pinned"], true);
  EXPECT_EQ((*pinned)["expiresAt"], nullptr);

  const CommandReply unpinned = call("toggle_pin", {{"id", secret}});
  ASSERT_TRUE(unpinned) << unpinned.error();
  EXPECT_EQ((*unpinned)["pinned"], false);
  EXPECT_EQ((*unpinned)["expiresAt"], nullptr);

  EXPECT_EQ(call("toggle_pin", {{"id", -7}}),
            plain_failure("clipboard entry -7 does not exist"));
}

TEST_F(HistoryCommandsTest, DeletingAPinnedEntryNeedsTheSetting) {
  const std::int64_t pinned = save("keep me");
  pin(pinned);

  EXPECT_EQ(call("delete_entry", {{"id", pinned}}),
            command_failure("entryPinned",
                            fmt::format("clipboard entry {} is pinned and cannot be deleted", pinned)));
  EXPECT_EQ(listed_ids(), std::vector<std::int64_t>{pinned});

  ASSERT_TRUE(write_setting(*storage_, "delete_pinned_allowed", "true"));
  EXPECT_EQ(call("delete_entry", {{"id", pinned}}), CommandReply(Json(nullptr)));
  EXPECT_TRUE(listed_ids().empty());

  EXPECT_EQ(call("delete_entry", {{"id", pinned}}),
            command_failure("storage", fmt::format("clipboard entry {} does not exist", pinned)));
}

TEST_F(HistoryCommandsTest, ClearAnswersHowManyWentAndKeepsPinned) {
  EXPECT_EQ(call("clear_history"), CommandReply(Json(0)));

  save("a");
  save("b", 1s);
  const std::int64_t pinned = save("c", 2s);
  pin(pinned);
  EXPECT_EQ(call("clear_history"), CommandReply(Json(2)));
  EXPECT_EQ(listed_ids(), std::vector<std::int64_t>{pinned});
}

TEST_F(HistoryCommandsTest, CopyMarksTheEntryJustBeforeItWrites) {
  const std::int64_t id = save("hello");
  port_->copy_text("from another program");
  port_->hold_by_other_program(1);  // one retry, so the write can be watched

  EXPECT_EQ(call("copy_entry", {{"entryId", id}}), CommandReply(Json(nullptr)));

  ASSERT_EQ(during_write_.size(), 1u);
  ASSERT_TRUE(during_write_[0].mark);
  EXPECT_EQ(during_write_[0].mark->entry_id, id);
  EXPECT_EQ(during_write_[0].clipboard_text, "from another program");
  EXPECT_EQ(port_->text(), "hello");
  const auto mark = pending_->take();
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->entry_id, id);
  EXPECT_EQ(mark->copied_at, steady_.now());
}

TEST_F(HistoryCommandsTest, ALaterCopyReplacesTheMark) {
  const std::int64_t first = save("first");
  const std::int64_t second = save("second", 1s);
  ASSERT_TRUE(call("copy_entry", {{"entryId", first}}));
  steady_.advance(300ms);
  ASSERT_TRUE(call("copy_entry", {{"entryId", second}}));

  const auto mark = pending_->take();
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->entry_id, second);
  EXPECT_EQ(mark->copied_at, steady_.now());
  EXPECT_EQ(port_->text(), "second");
}

TEST_F(HistoryCommandsTest, AFailedWriteTakesTheMarkDown) {
  const std::int64_t id = save("hello");
  port_->copy_text("theirs");
  port_->hold_by_other_program(kOpenAttempts);

  const CommandReply reply = call("copy_entry", {{"entryId", id}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error()["kind"], "clipboard");
  EXPECT_EQ(reply.error()["message"],
            testing_support::kCannotOpenClipboard + ": OSError(5): Access is denied. (os error 5)");
  ASSERT_FALSE(during_write_.empty());
  EXPECT_TRUE(during_write_[0].mark) << "the mark goes up before the write";
  EXPECT_FALSE(pending_->take());
  EXPECT_EQ(port_->text(), "theirs");
}

TEST_F(HistoryCommandsTest, CopyOfAMissingOrExpiredEntryTouchesNothing) {
  const std::int64_t secret = save(kSecret);
  clock_.advance(181s);  // expired, not yet swept
  port_->copy_text("theirs");

  for (std::int64_t id : {secret, std::int64_t{999}}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(call("copy_entry", {{"entryId", id}}),
              command_failure("storage", fmt::format("clipboard entry {} does not exist", id)));
  }
  EXPECT_TRUE(during_write_.empty());
  EXPECT_FALSE(pending_->take());
  EXPECT_EQ(port_->text(), "theirs");
}

TEST_F(HistoryCommandsTest, ArgumentsAreReadUnderTheirOwnKeys) {
  const std::int64_t id = save("x");
  struct {
    std::string_view command;
    std::string_view key;
  } const cases[] = {{"toggle_pin", "id"}, {"delete_entry", "id"}, {"copy_entry", "entryId"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // The other command's key does not count.
    const Json args = c.key == "id" ? Json{{"entryId", id}} : Json{{"id", id}};
    EXPECT_EQ(call(c.command, args),
              plain_failure(fmt::format(
                  "invalid args `{0}` for command `{1}`: command {1} missing required key {0}", c.key,
                  c.command)));
  }
  EXPECT_EQ(listed_ids(), std::vector<std::int64_t>{id});
  EXPECT_FALSE(pending_->take());
}

TEST_F(HistoryCommandsTest, HidePanelHidesMainOrAnswersAWindowError) {
  panel_->visible = true;
  EXPECT_EQ(call("hide_panel"), CommandReply(Json(nullptr)));
  EXPECT_FALSE(panel_->visible);

  panel_->visible = true;
  panel_->fail_on = "hide";
  EXPECT_EQ(call("hide_panel"),
            command_failure("window", "hide failed"));
  EXPECT_TRUE(panel_->visible);

  fakes::FakeWindowHost no_panel;
  auto handler = command_handler(CommandContext{storage_, pending_, clipboard_, steady_, no_panel, login_});
  EXPECT_EQ(testing::call(*handler, "hide_panel", Json::object()),
            command_failure("window", "finestra `main` non trovata"));
}

}  // namespace
}  // namespace qv::commands
