#include "clipboard/watcher.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "clipboard_test_support.h"
#include "fakes/fake_clipboard.h"
#include "storage/history.h"
#include "storage/storage_test_support.h"
#include "support/system_texts.h"
#include "support/thread_names.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using clipboard_test::FailingOnceHistoryEvents;
using clipboard_test::log_lines;
using clipboard_test::ManualSteadyClock;
using clipboard_test::RecordingHistoryEvents;
using testing_support::FakeClock;
using testing_support::open_or_die;
using testing_support::TempDir;

constexpr const char* kSecret = "aws_access_key_id = AKIAIOSFODNN7EXAMPLE";

class WatcherTest : public testing::Test {
 protected:
  WatcherTest() {
    log_.init_folder(log_folder());
    storage_ = open_or_die(dir_.file("quorvik.db"), clock_);
  }

  ~WatcherTest() override { watcher_ = {}; }

  WatcherContext context() {
    return WatcherContext{access_, events_, pending_, storage_, &steady_, &log_};
  }

  void start() { start(context()); }

  void start(WatcherContext context) {
    auto started = start_watcher(std::move(context));
    ASSERT_TRUE(started) << started.error().message();
    watcher_ = std::move(*started);
    clipboard_->wait_until_idle();
  }

  // Another program copies; returns once the watcher has handled it.
  void copy(std::string_view text, FakeClipboard::Content more = {}) {
    clipboard_->copy_text(text, std::move(more));
    clipboard_->wait_until_idle();
  }

  // What copy_entry does: mark, then write.
  void copy_entry(std::int64_t id, std::string_view text) {
    pending_->set(id, steady_.now());
    ASSERT_TRUE(access_->write_clipboard_text(text));
    clipboard_->wait_until_idle();
  }

  std::vector<std::string> texts() {
    auto entries = query_entries(*storage_, 200);
    EXPECT_TRUE(entries);
    std::vector<std::string> out;
    for (const auto& e : *entries) out.push_back(e.text);
    return out;
  }

  std::vector<std::int64_t> emitted_ids() {
    std::vector<std::int64_t> ids;
    for (const StoredEntry& entry : events_->added()) ids.push_back(entry.id);
    return ids;
  }

  std::filesystem::path log_folder() const { return dir_.path() / "logs"; }

  TempDir dir_;
  FakeClock clock_;
  ManualSteadyClock steady_;
  LogFile log_;
  std::shared_ptr<Storage> storage_;
  std::shared_ptr<FakeClipboard> clipboard_ = std::make_shared<FakeClipboard>();
  std::shared_ptr<ClipboardAccess> access_ =
      std::make_shared<ClipboardAccess>(clipboard_, [](std::chrono::milliseconds) {}, clock_);
  std::shared_ptr<RecordingHistoryEvents> events_ = std::make_shared<RecordingHistoryEvents>();
  std::shared_ptr<PendingCopy> pending_ = std::make_shared<PendingCopy>();
  std::jthread watcher_;
};

TEST_F(WatcherTest, CapturesEachNewCopyWithItsSequenceAndSendsIt) {
  start();
  copy("first");
  std::uint32_t sequence = clipboard_->sequence_number();
  copy("second");

  auto entries = query_entries(*storage_, 200);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[1].text, "first");
  EXPECT_EQ((*entries)[1].sequence, sequence);
  EXPECT_EQ((*entries)[0].sequence, sequence + 1);
  auto added = events_->added();
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[1].text, "second");
  EXPECT_EQ(added[1].id, (*entries)[0].id);
  EXPECT_TRUE(log_lines(log_folder()).empty());
}

TEST_F(WatcherTest, AnUnexpectedFailureIsLoggedAndCapturingGoesOn) {
  WatcherContext failing = context();
  failing.events = std::make_shared<FailingOnceHistoryEvents>(events_);
  start(std::move(failing));
  copy("first");  // stored, then its report throws
  copy("second");

  EXPECT_EQ(texts(), (std::vector<std::string>{"second", "first"}));
  ASSERT_EQ(events_->added().size(), 1u);
  EXPECT_EQ(events_->added()[0].text, "second");
  EXPECT_EQ(log_lines(log_folder()),
            (std::vector<std::string>{"[clipboard] watcher: unexpected failure: observer out of order"}));
}

TEST_F(WatcherTest, RepeatsWithin400msAreOneCapture) {
  struct Case {
    std::vector<std::chrono::milliseconds> gaps;
    std::size_t entries;
  };
  const Case cases[] = {
      {{300ms}, 1},
      {{399ms}, 1},
      {{400ms}, 2},
      {{500ms}, 2},
      {{300ms, 300ms, 300ms, 300ms}, 1},  // every read renews the window
      {{300ms, 300ms, 500ms}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gaps.size() * 1000 + c.entries);
    TempDir dir;
    storage_ = open_or_die(dir.file("quorvik.db"), clock_);
    watcher_ = {};
    start();
    copy("same");
    for (auto gap : c.gaps) {
      steady_.advance(gap);
      copy("same");
    }
    EXPECT_EQ(texts().size(), c.entries);
    watcher_ = {};
  }
}

TEST_F(WatcherTest, OnlyTheLastTextIsRemembered) {
  start();
  copy("A");
  steady_.advance(100ms);
  copy("B");
  steady_.advance(100ms);
  copy("A");
  EXPECT_EQ(texts(), (std::vector<std::string>{"A", "B", "A"}));
}

TEST_F(WatcherTest, OwnCopyWithinTwoSecondsMovesTheEntryToTheTop) {
  start();
  copy("older");
  steady_.advance(1s);
  copy("newer");
  auto before = query_entries(*storage_, 200);
  ASSERT_TRUE(before);
  std::int64_t older_id = (*before)[1].id;

  clock_.advance(10s);
  steady_.advance(1s);
  pending_->set(older_id, steady_.now());
  steady_.advance(1999ms);
  ASSERT_TRUE(access_->write_clipboard_text("older"));
  clipboard_->wait_until_idle();

  auto after = query_entries(*storage_, 200);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 2u);
  EXPECT_EQ((*after)[0].id, older_id);
  EXPECT_EQ((*after)[0].captured_at, to_local(clock_.now()));
  EXPECT_EQ(emitted_ids().back(), older_id);
  EXPECT_EQ(pending_->take(), std::nullopt);
}

TEST_F(WatcherTest, OwnCopyOfAnExpiredEntryRecordsNothing) {
  start();
  copy(kSecret);
  std::int64_t id = query_entries(*storage_, 200)->front().id;
  clock_.advance(181s);
  steady_.advance(1s);

  copy_entry(id, kSecret);

  EXPECT_TRUE(texts().empty());
  EXPECT_EQ(emitted_ids(), std::vector<std::int64_t>{id});
  EXPECT_EQ(log_lines(log_folder()),
            std::vector<std::string>{"[storage] cannot save the entry: clipboard entry " + std::to_string(id) +
                                     " does not exist"});
}

TEST_F(WatcherTest, StaleMarkerIsDroppedAndTheTextStored) {
  start();
  copy("entry");
  std::int64_t id = query_entries(*storage_, 200)->front().id;
  pending_->set(id, steady_.now());
  steady_.advance(2s);
  copy("something else");
  EXPECT_EQ(texts(), (std::vector<std::string>{"something else", "entry"}));
  EXPECT_EQ(pending_->take(), std::nullopt);
}

TEST_F(WatcherTest, MarkerSurvivesARepeatAndGoesToTheNextCapture) {
  start();
  copy("entry");
  std::int64_t id = query_entries(*storage_, 200)->front().id;
  steady_.advance(100ms);
  // The panel copy equals the text read 100 ms ago: a repeat, so the marker stays.
  copy_entry(id, "entry");
  EXPECT_EQ(emitted_ids().size(), 1u);
  steady_.advance(500ms);
  copy("typed elsewhere");
  EXPECT_EQ(texts(), std::vector<std::string>{"entry"});
  EXPECT_EQ(emitted_ids(), (std::vector<std::int64_t>{id, id}));
}

TEST_F(WatcherTest, ContentPresentAtStartAndRepeatedNoticesAreSkipped) {
  clipboard_->copy_text("already there");
  start();
  int checks = clipboard_->availability_checks();
  clipboard_->notify();
  clipboard_->wait_until_idle();
  EXPECT_TRUE(texts().empty());
  EXPECT_EQ(clipboard_->availability_checks(), checks);  // skipped before any look at the content
}

TEST_F(WatcherTest, CopyRightAfterTheStartIsRecorded) {
  clipboard_->copy_text("already there");
  auto started = start_watcher(context());
  ASSERT_TRUE(started);
  watcher_ = std::move(*started);
  clipboard_->copy_text("copied at once");  // no wait for the watcher to settle
  clipboard_->wait_until_idle();
  EXPECT_EQ(texts(), std::vector<std::string>{"copied at once"});
}

TEST_F(WatcherTest, ExcludedContentStillAdvancesTheSequence) {
  start();
  copy("hunter2", {{clipboard_->format("ExcludeClipboardContentFromMonitorProcessing"), {}}});
  EXPECT_TRUE(texts().empty());
  int checks = clipboard_->availability_checks();
  clipboard_->notify();  // the same content announced again
  clipboard_->wait_until_idle();
  EXPECT_EQ(clipboard_->availability_checks(), checks);
  EXPECT_EQ(clipboard_->open_attempts(), 0);
}

TEST_F(WatcherTest, WithoutSequenceNumbersEveryUpdateIsHandled) {
  clipboard_->set_sequence_stuck_at_zero(true);
  start();
  copy("one");
  steady_.advance(1s);
  clipboard_->notify();  // the same content announced again: with no number to tell, it is read and stored again
  clipboard_->wait_until_idle();
  steady_.advance(1s);
  copy("two");
  auto entries = query_entries(*storage_, 200);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  for (const auto& entry : *entries) EXPECT_EQ(entry.sequence, std::nullopt);
}

TEST_F(WatcherTest, FailuresAreLoggedAndTheWatcherGoesOn) {
  start();
  clipboard_->fail_next(FakeClipboard::Call::kGetData, FakeClipboard::kInvalidHandle);
  copy("unreadable");
  clipboard_->hold_by_other_program(10);
  copy("held");
  copy("fine");

  EXPECT_EQ(texts(), (std::vector<std::string>{"fine"}));
  EXPECT_EQ(log_lines(log_folder()),
            (std::vector<std::string>{
                "[clipboard] watcher: cannot read Unicode text from the clipboard: OSError(6): The handle is "
                "invalid. (os error 6)",
                "[clipboard] watcher: " + testing_support::kCannotOpenClipboard +
                    ": OSError(5): Access is denied. (os error 5)",
            }));
}

TEST_F(WatcherTest, StorageFailureIsLoggedAndNothingSent) {
  start();
  testing_support::RawDb raw{dir_.file("quorvik.db")};
  raw.exec("DROP TABLE clipboard_history");
  copy("lost");
  EXPECT_TRUE(events_->added().empty());
  auto lines = log_lines(log_folder());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[storage] cannot save the entry: cannot save the clipboard entry: ", 0), 0u) << lines[0];
}

TEST_F(WatcherTest, FailedWaitEndsTheWatcher) {
  start();
  clipboard_->fail_next(FakeClipboard::Call::kWait, FakeClipboard::kInvalidHandle);
  clipboard_->copy_text("never seen");
  clipboard_->wait_until_listener_removed();  // the thread ends by itself
  clipboard_->copy_text("nor this");
  watcher_ = {};
  EXPECT_TRUE(texts().empty());
  EXPECT_EQ(log_lines(log_folder()),
            std::vector<std::string>{"[clipboard] watcher: cannot receive clipboard update events: OSError(6): The "
                                     "handle is invalid. (os error 6)"});
}

TEST_F(WatcherTest, StartReportsAListenerThatCannotBeSetUp) {
  clipboard_->fail_next(FakeClipboard::Call::kCreateMonitor, FakeClipboard::kAccessDenied);
  auto failed = start_watcher(context());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "cannot register the clipboard format listener: OSError(5): Access is denied. (os error 5)");

  clipboard_->throw_on_create_monitor(true);
  auto gone = start_watcher(context());
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), ClipboardError::Kind::kThreadGone);
}

TEST_F(WatcherTest, ThreadIsNamedAndStopsWhileIdle) {
  const std::string shown = testing_support::shown_thread_name("quorvik-clipboard");
  start();
  auto names = testing_support::current_thread_names();
  EXPECT_NE(std::find(names.begin(), names.end(), shown), names.end());
  watcher_ = {};
  watcher_ = {};  // a second stop finds nothing to do
  // A joined thread can stay in the system's list for a moment after it ended.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  names = testing_support::current_thread_names();
  while (std::find(names.begin(), names.end(), shown) != names.end() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
    names = testing_support::current_thread_names();
  }
  EXPECT_EQ(std::find(names.begin(), names.end(), shown), names.end());
}

TEST_F(WatcherTest, StopDuringAStoreLetsTheStoreFinish) {
  start();
  std::promise<void> reading;
  clipboard_->on_get_data([&] { reading.set_value(); });
  std::future<void> stopped;
  {
    LockedConnection busy = storage_->lock();  // the store will wait for this
    clipboard_->copy_text("in flight");
    reading.get_future().wait();
    clipboard_->on_get_data(nullptr);
    stopped = std::async(std::launch::async, [&] { watcher_ = {}; });
    EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout);
  }
  stopped.get();
  EXPECT_EQ(texts(), std::vector<std::string>{"in flight"});
  EXPECT_EQ(emitted_ids().size(), 1u);
}

}  // namespace
}  // namespace qv
