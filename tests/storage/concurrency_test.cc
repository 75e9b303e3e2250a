// The watcher, the command layer and the sweeper share one Storage from their
// own threads. Run under ThreadSanitizer this shows the lock covers every use
// of the connection; on any build it shows the operations stay consistent.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "storage/history.h"
#include "storage/settings.h"
#include "storage_test_support.h"

namespace qv {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

TEST(ConcurrencyTest, CaptureCommandsAndSweepShareOneStorage) {
  TempDir dir;
  FakeClock clock;
  auto storage = open_or_die(dir.file("quorvik.db"), clock);
  ASSERT_TRUE(storage);
  ASSERT_TRUE(write_setting(*storage, kHistoryRetentionLimitKey, "50"));

  constexpr int kCaptures = 200;
  std::atomic<bool> capturing{true};
  std::atomic<int> failures{0};
  std::atomic<std::int64_t> swept{0};

  std::thread capture([&] {
    for (int i = 0; i < kCaptures; ++i) {
      // Every third capture looks like a secret and so expires.
      std::string text = i % 3 == 0 ? "AKIAIOSFODNN7EXAMPLE" : "entry " + std::to_string(i);
      if (!save_entry(*storage, {std::move(text), to_local(clock.now()), static_cast<std::uint32_t>(i)})) ++failures;
      clock.advance(1s);
    }
    capturing = false;
  });

  std::thread commands([&, storage] {  // holds its own share, as the command layer does
    while (capturing) {
      auto entries = query_entries(*storage, 200);
      if (!entries) {
        ++failures;
        continue;
      }
      for (const auto& e : *entries) {
        if (e.id % 5 == 0) (void)toggle_entry_pin(*storage, e.id);
        if (e.id % 7 == 0) (void)remove_entry(*storage, e.id);
        if (e.id % 11 == 0) (void)get_entry_text(*storage, e.id);
        if (e.id % 13 == 0) (void)touch_entry(*storage, e.id);
      }
    }
  });

  std::thread sweeper([&, storage] {
    while (capturing) {
      auto ids = delete_expired(*storage);
      if (!ids) ++failures;
      else swept += static_cast<std::int64_t>(ids->size());
      std::this_thread::yield();
    }
  });

  capture.join();
  commands.join();
  sweeper.join();
  EXPECT_EQ(failures.load(), 0);

  // Afterwards the table obeys every rule at once.
  clock.advance(1h);
  ASSERT_TRUE(delete_expired(*storage));
  RawDb raw(dir.file("quorvik.db"));
  EXPECT_LE(raw.one_int("SELECT COUNT(*) FROM clipboard_history WHERE pinned = 0"), 50);
  EXPECT_EQ(raw.one_int("SELECT COUNT(*) FROM clipboard_history WHERE pinned != 0 AND expires_at IS NOT NULL"), 0);
  EXPECT_EQ(raw.one_int("SELECT COUNT(*) FROM clipboard_history WHERE expires_at IS NOT NULL"), 0);
  EXPECT_GT(swept.load() + raw.one_int("SELECT COUNT(*) FROM clipboard_history"), 0);
}

// A thread that throws while it holds the lock does not block the next user.
TEST(ConcurrencyTest, AFailedHolderReleasesTheLock) {
  TempDir dir;
  FakeClock clock;
  auto storage = open_or_die(dir.file("quorvik.db"), clock);
  ASSERT_TRUE(storage);
  std::thread failing([&] {
    try {
      LockedConnection connection = storage->lock();
      throw std::runtime_error("failed mid-operation");
    } catch (const std::runtime_error&) {
    }
  });
  failing.join();
  EXPECT_TRUE(query_entries(*storage, 200));
}

}  // namespace
}  // namespace qv
