// Deleted history text must leave the disk, not only the table: secure delete
// overwrites it in the pages, and the scrubber's checkpoint empties the
// write-ahead log that still holds the pages as they were.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "storage/history.h"
#include "storage/settings.h"
#include "storage/snippets.h"
#include "storage_test_support.h"

namespace qv {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// A cloud access key id, so save_entry gives it an expiry.
constexpr std::string_view kKey = "AKIAQZ7XKW3JTB5MNRVP";
constexpr std::string_view kTail = "tail-of-the-secret-7f3a";

// Which files of the folder hold `needle`.
std::vector<std::string> files_holding(const std::filesystem::path& folder, std::string_view needle) {
  std::vector<std::string> found;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    if (read_file(item.path()).find(needle) != std::string::npos) found.push_back(item.path().filename().string());
  }
  return found;
}

struct DeletePath {
  const char* name;
  std::size_t filler;  // past a page, the text lives in overflow pages
  std::function<void(Storage&, FakeClock&, std::int64_t id)> remove;
};

class DeletedTextTest : public ::testing::TestWithParam<DeletePath> {
 protected:
  void SetUp() override { storage_ = open_or_die(dir_.file("quorvik.db"), clock_); }

  std::int64_t save(std::string text) {
    auto saved = save_entry(*storage_, CapturedText{std::move(text), to_local(clock_.now()), std::nullopt});
    EXPECT_TRUE(saved) << saved.error().message();
    return saved ? saved->id : 0;
  }

  TempDir dir_;
  FakeClock clock_{at()};
  std::shared_ptr<Storage> storage_;
};

TEST_P(DeletedTextTest, LeavesNoCopyInAnyFile) {
  save("kept before");
  const std::int64_t id = save(std::string(kKey) + "\n" + std::string(GetParam().filler, 'x') + "\n" + std::string(kTail));
  save("kept after");
  ASSERT_FALSE(files_holding(dir_.path(), kKey).empty()) << "the fixture should put the text on disk";

  GetParam().remove(*storage_, clock_, id);
  ASSERT_TRUE(scrub_deleted_text(*storage_));

  EXPECT_EQ(files_holding(dir_.path(), kKey), std::vector<std::string>{});
  EXPECT_EQ(files_holding(dir_.path(), kTail), std::vector<std::string>{});
  EXPECT_EQ(files_holding(dir_.path(), "kept after").size(), 1u) << "the other rows stay";
}

void expire(Storage& storage, FakeClock& clock, std::int64_t) {
  clock.advance(kSensitiveLifetime + 1s);
  auto removed = delete_expired(storage);
  ASSERT_TRUE(removed);
  ASSERT_EQ(removed->size(), 1u);
}
void remove_one(Storage& storage, FakeClock&, std::int64_t id) { ASSERT_TRUE(remove_entry(storage, id)); }
void clear_all(Storage& storage, FakeClock&, std::int64_t) {
  ASSERT_TRUE(clear_entries(storage));
  // Something written after the clear still leaves the old text unreachable.
  ASSERT_TRUE(save_entry(storage, CapturedText{"kept after", to_local(at(1h)), std::nullopt}));
}
void prune_away(Storage& storage, FakeClock&, std::int64_t) {
  ASSERT_TRUE(write_setting(storage, "history_retention_limit", "1"));
  ASSERT_TRUE(apply_retention_limit(storage));
}

INSTANTIATE_TEST_SUITE_P(Paths, DeletedTextTest,
                         ::testing::Values(DeletePath{"Expired", 0, expire}, DeletePath{"ExpiredLong", 20'000, expire},
                                           DeletePath{"Removed", 0, remove_one},
                                           DeletePath{"RemovedLong", 20'000, remove_one},
                                           DeletePath{"Cleared", 0, clear_all},
                                           DeletePath{"Pruned", 20'000, prune_away}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(DeletedTextScrubber, CheckpointsSoonAfterADeleteAndOnStop) {
  TempDir dir;
  FakeClock clock{at()};
  auto storage = open_or_die(dir.file("quorvik.db"), clock);
  auto saved = save_entry(*storage, CapturedText{std::string(kKey), to_local(at()), std::nullopt});
  ASSERT_TRUE(saved);
  {
    std::jthread scrubber = start_scrubber(storage, 20ms);
    ASSERT_TRUE(remove_entry(*storage, saved->id));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!files_holding(dir.path(), kKey).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(files_holding(dir.path(), kKey), std::vector<std::string>{});
  }

  // A delete just before the stop is scrubbed by the stop, not left for the next start.
  auto again = save_entry(*storage, CapturedText{std::string(kTail), to_local(at()), std::nullopt});
  ASSERT_TRUE(again);
  {
    std::jthread scrubber = start_scrubber(storage, 1h);
    ASSERT_TRUE(remove_entry(*storage, again->id));
  }
  EXPECT_EQ(files_holding(dir.path(), kTail), std::vector<std::string>{});
}

// File modes are POSIX's; on Windows the user's own data folder keeps others out
// through its access list.
#ifndef _WIN32
unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

TEST(DatabaseFiles, AreForTheOwnerOnly) {
  TempDir dir;
  FakeClock clock{at()};
  const auto path = dir.file("quorvik.db");
  // A file an older run left readable by everyone is narrowed as well.
  { std::ofstream(path, std::ios::binary); }
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  auto storage = open_or_die(path, clock);
  ASSERT_TRUE(save_entry(*storage, CapturedText{"x", to_local(at()), std::nullopt}));
  for (const char* name : {"quorvik.db", "quorvik.db-wal", "quorvik.db-shm"}) {
    EXPECT_EQ(mode_of(dir.file(name)), 0600u) << name;
  }
}

// Only other accounts lose rights: a history the user made read-only stays so
// (the owner's bits are never added), and its open then fails as it should.
TEST(DatabaseFiles, KeepTheOwnersRightsAsTheyAre) {
  struct Case {
    unsigned before;
    unsigned after;
  };
  const Case cases[] = {{0666, 0600}, {0640, 0600}, {0600, 0600}, {0444, 0400}, {0400, 0400}, {0200, 0200}};
  FakeClock clock{at()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    TempDir dir;
    const auto path = dir.file("quorvik.db");
    { std::ofstream(path, std::ios::binary); }
    std::filesystem::permissions(path, std::filesystem::perms(c.before));
    (void)open_database(path, {.clock = &clock});
    EXPECT_EQ(mode_of(path), c.after);
  }
}
#endif

// The side files' names are the database's own with a suffix, whatever the
// folder's script: on Windows a detour through narrow text mangled them.
TEST(DatabaseFiles, SideFilesAreNamedAfterTheDatabaseInAnyScript) {
  const std::filesystem::path path = std::filesystem::path(u8"C:/users/Zo\u00eb \u6570\u636e/Quorvik") / "quorvik.db";
  const auto files = database_files(path);
  EXPECT_EQ(files[0], path);
  EXPECT_EQ(files[1].native(), path.native() + std::filesystem::path("-wal").native());
  EXPECT_EQ(files[2].native(), path.native() + std::filesystem::path("-shm").native());
  EXPECT_EQ(files[1].parent_path(), path.parent_path());
}

}  // namespace
}  // namespace qv
