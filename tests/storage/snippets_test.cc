/*
 * Runs snippet insertion, listing, lookup and removal against a real database file in a temporary
 * folder. Each test opens its own file with a fake clock, so the creation times it expects are
 * exact. Rows with broken contents are written through a second, raw connection to the same file,
 * and the next listing through the storage must then fail.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "storage/snippets.h"
#include "storage_test_support.h"

namespace qv {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using Kind = StorageError::Kind;

class SnippetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_ = open_or_die(dir_.file("quorvik.db"), clock_);
    ASSERT_TRUE(storage_);
  }

  std::vector<std::string> listed_names() {
    std::vector<std::string> names;
    auto snippets = query_snippets(*storage_);
    EXPECT_TRUE(snippets);
    // A failed query has already been recorded above, so it falls back to an empty list here
    // instead of reading a missing value.
    for (const auto& s : snippets.value_or(std::vector<StoredSnippet>{})) names.push_back(s.name);
    return names;
  }

  // Members are destroyed in reverse order, so storage_ is released before the clock whose address
  // it was opened with, and before the folder that holds its file is deleted.
  TempDir dir_;
  FakeClock clock_{at()};
  std::shared_ptr<Storage> storage_;
};

TEST_F(SnippetsTest, InsertReturnsWhatWasStoredAndListsNewestFirst) {
  EXPECT_TRUE(query_snippets(*storage_).value().empty());

  auto first = insert_snippet(*storage_, "first", "Hello {{name}}");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, (StoredSnippet{first->id, "first", "Hello {{name}}", to_local(at())}));
  // The clock has not moved since the first insert, so both rows share one created_at; the list
  // below must still put the later insert first.
  auto tied = insert_snippet(*storage_, "same time", "  untrimmed  ");
  clock_.advance(1500us);
  auto newest = insert_snippet(*storage_, "newest", "");
  ASSERT_TRUE(tied && newest);
  EXPECT_EQ(newest->created_at, to_local(at(1500us)));

  EXPECT_EQ(query_snippets(*storage_).value(), (std::vector<StoredSnippet>{*newest, *tied, *first}));
  EXPECT_EQ(get_snippet_template(*storage_, tied->id).value(), "  untrimmed  ");
}

TEST_F(SnippetsTest, MissingIdsAreSnippetNotFound) {
  auto kept = insert_snippet(*storage_, "kept", "t");
  auto gone = insert_snippet(*storage_, "gone", "t");
  ASSERT_TRUE(kept && gone);
  ASSERT_TRUE(remove_snippet(*storage_, gone->id));

  // One id that was used and removed, one never handed out, and one negative.
  for (std::int64_t id : {gone->id, std::int64_t{999}, std::int64_t{-1}}) {
    SCOPED_TRACE(id);
    auto removed = remove_snippet(*storage_, id);
    auto read = get_snippet_template(*storage_, id);
    ASSERT_FALSE(removed || read);
    for (const StorageError* error : {&removed.error(), &read.error()}) {
      EXPECT_EQ(error->kind(), Kind::kSnippetNotFound);
      EXPECT_EQ(error->message(), fmt::format("snippet {} does not exist", id));
    }
  }
  EXPECT_EQ(listed_names(), std::vector<std::string>{"kept"});
}

TEST_F(SnippetsTest, UnreadableRowsFailTheList) {
  RawDb raw(dir_.file("quorvik.db"));
  raw.exec("INSERT INTO snippets (id, name, template, created_at) VALUES (5, 'n', 't', 'yesterday')");
  auto bad_time = query_snippets(*storage_);
  ASSERT_FALSE(bad_time);
  EXPECT_EQ(bad_time.error().kind(), Kind::kTimestamp);
  EXPECT_EQ(bad_time.error().id(), 5);

  // The timestamp becomes valid in the same update, so the blob in the template column is the only
  // thing left that can fail the list.
  raw.exec("UPDATE snippets SET created_at = '2024-01-01T00:00:00+00:00', template = x'01'");
  auto bad_template = query_snippets(*storage_);
  ASSERT_FALSE(bad_template);
  EXPECT_EQ(bad_template.error().kind(), Kind::kQuery);
  EXPECT_TRUE(bad_template.error().message().starts_with("cannot read the clipboard history: "));
}

}  // namespace
}  // namespace qv
