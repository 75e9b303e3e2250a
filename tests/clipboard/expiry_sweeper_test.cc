#include "clipboard/expiry_sweeper.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "clipboard_test_support.h"
#include "storage/history.h"
#include "storage/storage_test_support.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using clipboard_test::FailingOnceHistoryEvents;
using clipboard_test::log_lines;
using clipboard_test::RecordingHistoryEvents;
using testing_support::FakeClock;
using testing_support::insert_raw;
using testing_support::open_or_die;
using testing_support::RawDb;
using testing_support::RawEntry;
using testing_support::TempDir;

// The fixed clock of the storage tests reads 2024-03-05T08:09:10Z.
constexpr const char* kNow = "2024-03-05T08:09:10+00:00";

class ExpirySweeperTest : public testing::Test {
 protected:
  ExpirySweeperTest() : storage_(open_or_die(dir_.file("quorvik.db"), clock_)), raw_(dir_.file("quorvik.db")) {
    log_.init_folder(dir_.path() / "logs");
  }

  std::int64_t insert(std::optional<std::string> expires_at, int pinned = 0) {
    return insert_raw(raw_.handle(), RawEntry{.pinned = pinned, .expires_at = std::move(expires_at)});
  }

  std::vector<std::int64_t> remaining() { return raw_.ints("SELECT id FROM clipboard_history ORDER BY id"); }

  std::vector<std::vector<std::int64_t>> removed_events() { return events_->removed(); }

  SweeperContext context(std::chrono::milliseconds interval = kSweepInterval) {
    return SweeperContext{events_, storage_, &log_, interval};
  }

  TempDir dir_;
  FakeClock clock_;
  std::shared_ptr<Storage> storage_;
  RawDb raw_;
  LogFile log_;
  std::shared_ptr<RecordingHistoryEvents> events_ = std::make_shared<RecordingHistoryEvents>();
};

TEST_F(ExpirySweeperTest, SweepDeletesWhatExpiredByNowAndSendsTheIds) {
  std::int64_t past = insert("2024-03-05T08:00:00+00:00");
  std::int64_t never = insert(std::nullopt);
  std::int64_t at_now = insert(kNow);
  std::int64_t pinned = insert(std::nullopt, 1);
  std::int64_t later = insert("2024-03-05T08:09:10.001+00:00");

  sweep_expired(*storage_, *events_, log_);

  EXPECT_EQ(remaining(), (std::vector<std::int64_t>{never, pinned, later}));
  ASSERT_EQ(removed_events().size(), 1u);
  EXPECT_EQ(removed_events()[0], (std::vector<std::int64_t>{past, at_now}));

  sweep_expired(*storage_, *events_, log_);  // nothing left to remove: no event
  EXPECT_EQ(removed_events().size(), 1u);
  EXPECT_TRUE(log_lines(dir_.path() / "logs").empty());
}

TEST_F(ExpirySweeperTest, FailuresAreLogged) {
  raw_.exec("DROP TABLE clipboard_history");
  sweep_expired(*storage_, *events_, log_);

  EXPECT_TRUE(removed_events().empty());
  auto lines = log_lines(dir_.path() / "logs");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[storage] cannot delete the expired entries, they stay in the database file although "
                           "the panel hides them: cannot delete the clipboard entry: ",
                           0),
            0u)
      << lines[0];
}

TEST_F(ExpirySweeperTest, SweepsAtStartThenAfterEachInterval) {
  std::int64_t first = insert("2024-03-05T08:00:00+00:00");
  std::int64_t second = insert("2024-03-05T08:10:00+00:00");
  auto sweeper = start_sweeper(context(20ms));
  ASSERT_TRUE(sweeper);
  ASSERT_TRUE(events_->wait_for(1));
  clock_.advance(1min);
  ASSERT_TRUE(events_->wait_for(2));
  *sweeper = {};
  EXPECT_EQ(removed_events(), (std::vector<std::vector<std::int64_t>>{{first}, {second}}));
}

TEST_F(ExpirySweeperTest, AnUnexpectedFailureIsLoggedAndSweepingGoesOn) {
  insert("2024-03-05T08:00:00+00:00");
  SweeperContext failing = context(20ms);
  failing.events = std::make_shared<FailingOnceHistoryEvents>(events_);
  auto sweeper = start_sweeper(std::move(failing));
  ASSERT_TRUE(sweeper);
  // Once the failure is logged, the first sweep is over; its row went unreported.
  for (int i = 0; i < 1000 && log_lines(dir_.path() / "logs").empty(); ++i) std::this_thread::sleep_for(10ms);
  std::int64_t later = insert("2024-03-05T08:00:00+00:00");
  ASSERT_TRUE(events_->wait_for(1));
  *sweeper = {};

  EXPECT_EQ(removed_events(), (std::vector<std::vector<std::int64_t>>{{later}}));
  EXPECT_EQ(log_lines(dir_.path() / "logs"),
            (std::vector<std::string>{"[storage] cannot delete the expired entries, they stay in the database file "
                                      "although the panel hides them: unexpected failure: observer out of order"}));
}

TEST_F(ExpirySweeperTest, StopWakesAWaitingSweeperAtOnceWithoutAnotherSweep) {
  insert("2024-03-05T08:00:00+00:00");
  auto sweeper = start_sweeper(context());
  ASSERT_TRUE(sweeper);
  ASSERT_TRUE(events_->wait_for(1));    // the sweep at start is done
  insert("2024-03-05T08:00:00+00:00");  // expired, but the next sweep is 30 s away
  auto stopped = std::async(std::launch::async, [&] { *sweeper = {}; });
  EXPECT_EQ(stopped.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(removed_events().size(), 1u);
  EXPECT_EQ(remaining().size(), 1u);
}

}  // namespace
}  // namespace qv
