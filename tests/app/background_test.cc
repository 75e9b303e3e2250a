// The background start: the watcher, then the sweeper, then the commands; a
// start that fails leaves no thread running and no command registered.
#include "app/background.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clipboard/clipboard_test_support.h"
#include "commands/replies.h"
#include "fakes/fake_clipboard.h"
#include "fakes/fake_shell.h"
#include "storage/storage_test_support.h"

namespace qv {
namespace {

using clipboard_test::RecordingHistoryEvents;
using testing_support::FakeClock;
using testing_support::open_or_die;
using testing_support::TempDir;

// Runs start_background over a real database and a fake clipboard. Members are built in the order
// declared and destroyed in reverse, so dir_ precedes the log and the storage inside it, and
// services_ follows the members it is given. Each test keeps the started state in a local
// variable, which goes before the fixture does, so no noting thread outlives trace_.
class BackgroundTest : public testing::Test {
 protected:
  BackgroundTest() { log_.init_folder(dir_.path() / "logs"); }

  // A stand-in for a started thread: it waits for its stop request and notes it.
  std::jthread noting_thread(std::string name) {
    return std::jthread([this, name](std::stop_token stop) {
      std::mutex mutex;
      std::condition_variable_any never;
      std::unique_lock lock{mutex};
      // The predicate is always false, so only the stop request ends this wait; nothing has to
      // notify the condition variable.
      never.wait(lock, stop, [] { return false; });
      note(name + " stopped");
    });
  }

  // The noting threads write trace_ while the test reads it, hence the lock here and the copy that
  // trace() returns.
  void note(std::string line) {
    std::lock_guard lock{trace_mutex_};
    trace_.push_back(std::move(line));
  }

  std::vector<std::string> trace() {
    std::lock_guard lock{trace_mutex_};
    return trace_;
  }

  CommandReply list_history() { return commands::testing::call(commands_, "list_history", Json::object()); }

  TempDir dir_;
  FakeClock clock_;
  LogFile log_;
  std::shared_ptr<Storage> storage_ = open_or_die(dir_.file("quorvik.db"), clock_);
  std::shared_ptr<FakeClipboard> clipboard_ = std::make_shared<FakeClipboard>();
  std::shared_ptr<RecordingHistoryEvents> events_ = std::make_shared<RecordingHistoryEvents>();
  fakes::FakeWindowHost windows_;
  fakes::FakeLaunchAtLogin login_;
  commands::CommandDispatcher commands_;
  // The two start functions keep their defaults here; a test replaces one or both to make it fail
  // or to note when its thread stops.
  BackgroundServices services_{clipboard_, events_, commands_, windows_, login_, SteadyClock::real(), &log_};
  std::mutex trace_mutex_;
  std::vector<std::string> trace_;
};

TEST_F(BackgroundTest, StartsTheWatcherAndTheSweeperThenRegistersTheCommands) {
  const CommandReply unknown = list_history();
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Command list_history not found");

  auto started = start_background(services_, storage_);
  ASSERT_TRUE(started) << started.error();
  clipboard_->copy_text("copied after the start");
  // The copy is handled on the watcher's thread, so the test waits for its event; listing at once
  // could find the history still empty.
  ASSERT_TRUE(events_->wait_for(1));

  const CommandReply listed = list_history();
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0]["text"], "copied after the start");

  *started = {};
  // The assignment above swaps the running state for an empty one, which ends the threads; the
  // watcher must then take its listener off the clipboard.
  clipboard_->wait_until_listener_removed();
}

TEST_F(BackgroundTest, AWatcherThatCannotStartStartsNothingElse) {
  clipboard_->fail_next(FakeClipboard::Call::kCreateMonitor, FakeClipboard::kAccessDenied);
  // Had this sweeper been started, its thread would leave "sweeper stopped" in the trace when it
  // ended, so the empty trace below shows that it never ran.
  services_.start_sweeper = [this](SweeperContext) -> std::expected<std::jthread, StorageError> {
    return noting_thread("sweeper");
  };

  auto started = start_background(services_, storage_);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(),
            "cannot register the clipboard format listener: OSError(5): Access is denied. (os error 5)");
  EXPECT_TRUE(trace().empty());
  EXPECT_FALSE(list_history());
}

TEST_F(BackgroundTest, ASweeperThatCannotStartStopsAndJoinsTheWatcherFirst) {
  services_.start_watcher = [this](WatcherContext) -> std::expected<std::jthread, ClipboardError> {
    return noting_thread("watcher");
  };
  services_.start_sweeper = [](SweeperContext) -> std::expected<std::jthread, StorageError> {
    // By now the watcher thread is running, so start_background has to stop and join it before it
    // hands this error back.
    return std::unexpected(StorageError::sweeper_start({"Resource temporarily unavailable (os error 11)", {}}));
  };

  auto started = start_background(services_, storage_);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "cannot start the expiry sweeper thread: Resource temporarily unavailable (os error 11)");
  // Noted before the start returned: the watcher's thread was joined, not left running.
  EXPECT_EQ(trace(), std::vector<std::string>{"watcher stopped"});
  const CommandReply unknown = list_history();
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Command list_history not found");
}

TEST_F(BackgroundTest, TheHandedOverStateStopsTheSweeperBeforeTheWatcher) {
  services_.start_watcher = [this](WatcherContext) -> std::expected<std::jthread, ClipboardError> {
    return noting_thread("watcher");
  };
  services_.start_sweeper = [this](SweeperContext) -> std::expected<std::jthread, StorageError> {
    return noting_thread("sweeper");
  };

  auto started = start_background(services_, storage_);
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(trace().empty());
  // Storing an error destroys the state held until now. A std::jthread asks its thread to stop and
  // joins it on destruction, so both notes are in the trace by the next line, in the reverse of
  // the start order.
  started = std::unexpected(std::string("destroyed"));
  EXPECT_EQ(trace(), (std::vector<std::string>{"sweeper stopped", "watcher stopped"}));
}

}  // namespace
}  // namespace qv
