// The watcher and the sweeper on the real X11 clipboard and a real database:
// what another program copies lands in the history, what it marks as secret or
// not for history does not, and secrets leave again.
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../clipboard/clipboard_test_support.h"
#include "clipboard/expiry_sweeper.h"
#include "clipboard/watcher.h"
#include "clipboard_test_support.h"
#include "observed_clipboard_port.h"
#include "platform/linux/clipboard_x11.h"
#include "storage/history.h"
#include "storage/storage_test_support.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using namespace clipboard_test;
using testing_support::FakeClock;
using testing_support::open_or_die;

class ClipboardX11WatcherTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (scripts/with-session.sh)";
    clock_.set(std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
    log_.init_folder(dir_.path() / "logs");
    storage_ = open_or_die(dir_.file("quorvik.db"), clock_);
    port_ = std::make_shared<ObservedPort>(linux_shell::make_x11_clipboard());
    access_ = std::make_shared<ClipboardAccess>(port_, sleep_for, clock_);
    auto watcher = start_watcher(WatcherContext{access_, events_, pending_, storage_, &steady_, &log_});
    ASSERT_TRUE(watcher) << watcher.error().message();
    watcher_ = std::move(*watcher);
    ASSERT_TRUE(port_->wait_for_waits(1));
  }

  void TearDown() override {
    if (access_) (void)access_->write_clipboard_text("");  // ends any xclip still serving
    watcher_ = {};
  }

  // Runs `copy` (another program copying) and returns once the watcher handled it.
  template <typename Copy>
  void handled(Copy copy, std::chrono::milliseconds limit = 15s) {
    int before = port_->waits();
    copy();
    ASSERT_TRUE(port_->wait_for_waits(before + 1, limit)) << "the watcher saw no update";
  }

  void xclip(const std::string& text, const std::string& name = "copy.txt") {
    handled([&] { run_copier("xclip -selection clipboard -i " + write_file(files_.file(name), text).string()); });
  }

  std::vector<StoredEntry> history() {
    auto entries = query_entries(*storage_, 200);
    EXPECT_TRUE(entries);
    return entries ? *entries : std::vector<StoredEntry>{};
  }

  testing_support::TempDir dir_;
  clipboard_test::TempDir files_;
  FakeClock clock_;
  ManualSteadyClock steady_;
  LogFile log_;
  std::shared_ptr<Storage> storage_;
  std::shared_ptr<ObservedPort> port_;
  std::shared_ptr<ClipboardAccess> access_;
  std::shared_ptr<RecordingHistoryEvents> events_ = std::make_shared<RecordingHistoryEvents>();
  std::shared_ptr<PendingCopy> pending_ = std::make_shared<PendingCopy>();
  std::jthread watcher_;
};

TEST_F(ClipboardX11WatcherTest, AnotherProgramsCopyIsCapturedWithItsSequence) {
  xclip("copied elsewhere \xE2\x9C\x93");
  auto entries = history();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "copied elsewhere \xE2\x9C\x93");
  EXPECT_EQ(entries[0].sequence, port_->sequence_number());
  EXPECT_EQ(entries[0].expires_at, std::nullopt);
  ASSERT_TRUE(events_->wait_for(1));
  EXPECT_EQ(events_->added()[0].text, "copied elsewhere \xE2\x9C\x93");
}

TEST_F(ClipboardX11WatcherTest, PasswordManagerCopiesAreNotCaptured) {
  std::optional<OfferProcess> hinted;
  handled([&] { hinted.emplace(std::vector<std::string>{"--target", "x-kde-passwordManagerHint=secret", "hunter2"}); });
  std::optional<OfferProcess> plain;
  handled([&] { plain.emplace(std::vector<std::string>{"visible"}); });
  auto entries = history();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "visible");
}

TEST_F(ClipboardX11WatcherTest, ProgramsOwnWritesAreReadByOthersAndCaptured) {
  handled([&] { ASSERT_TRUE(access_->write_clipboard_text("from the panel")); });
  EXPECT_EQ(run_shell("xclip -selection clipboard -o"), "from the panel");
  auto entries = history();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "from the panel");

  // copy_entry's own copy moves the entry instead of storing it again.
  steady_.advance(kRepeatWindow);  // the same text again, but no longer the same copy
  clock_.advance(1min);
  handled([&] {
    pending_->set(entries[0].id, steady_.now());
    ASSERT_TRUE(access_->write_clipboard_text("from the panel"));
  });
  auto after = history();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].captured_at, to_local(clock_.now()));
}

TEST_F(ClipboardX11WatcherTest, FiveMegabyteTextsRoundTripBothWays) {
  std::string big = patterned_text(5 << 20);
  xclip(big, "big.txt");
  auto entries = history();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(same_text(entries[0].text, big));

  std::string other = "written back\n" + big;
  handled([&] { ASSERT_TRUE(access_->write_clipboard_text(other)); });
  EXPECT_TRUE(same_text(run_shell("xclip -selection clipboard -o"), other));
  entries = history();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(same_text(entries[0].text, other));
}

TEST_F(ClipboardX11WatcherTest, SecretIsStoredWithItsExpiryAndSwept) {
  xclip("aws_access_key_id = AKIAIOSFODNN7EXAMPLE");
  auto entries = history();
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_TRUE(entries[0].expires_at);
  EXPECT_EQ(entries[0].expires_at->instant - entries[0].captured_at.instant, 180s);

  auto sweeper = start_sweeper(SweeperContext{events_, storage_, &log_, 20ms});
  ASSERT_TRUE(sweeper);
  clock_.advance(180s);
  ASSERT_TRUE(events_->wait_for(2));
  EXPECT_EQ(events_->removed(), std::vector<std::vector<std::int64_t>>{{entries[0].id}});
  EXPECT_TRUE(history().empty());
}

TEST_F(ClipboardX11WatcherTest, HundredMegabyteTextIsRefusedAndLogged) {
  std::string path = files_.file("huge.txt").string();
  {
    std::ofstream out{path, std::ios::binary};
    std::string block(1 << 20, 'y');
    for (int i = 0; i < 100; ++i) out << block;
  }
  long peak_before = peak_rss_kib();
  handled([&] { run_copier("xclip -selection clipboard -i " + path); });
  EXPECT_LT(peak_rss_kib() - peak_before, kBoundedReadKib) << "KiB more at peak";
  EXPECT_TRUE(history().empty());
  EXPECT_EQ(log_lines(dir_.path() / "logs"),
            std::vector<std::string>{"[clipboard] watcher: cannot read Unicode text from the clipboard: OSError(27): "
                                     "File too large (os error 27)"});

  xclip("small again");
  ASSERT_EQ(history().size(), 1u);
}

// An owner that sends 40 KiB in 1 KiB pieces 1.5 s apart is never late for
// one piece, yet would hold the reader for a minute: the read is cut at its
// overall deadline, logged, and the next copy is captured.
TEST_F(ClipboardX11WatcherTest, TricklingOwnerIsCutAtTheDeadlineAndTheNextCopyIsCaptured) {
  std::optional<OfferProcess> slow;
  const auto started = std::chrono::steady_clock::now();
  // Bounded well short of the minute the whole transfer would take, not by the deadline itself.
  handled([&] { slow.emplace(std::vector<std::string>{"--trickle", "1024", "1500", std::string(40 << 10, 's')}); },
          40s);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 4s);
  EXPECT_LT(took, 40s);
  EXPECT_TRUE(history().empty());
  EXPECT_EQ(log_lines(dir_.path() / "logs"),
            std::vector<std::string>{"[clipboard] watcher: cannot read Unicode text from the clipboard: OSError(110): "
                                     "Connection timed out (os error 110)"});

  xclip("captured after the slow one");
  auto entries = history();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "captured after the slow one");
}

}  // namespace
}  // namespace qv
