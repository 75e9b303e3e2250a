// The Win32 clipboard adapter on a real Windows clipboard (Wine's in CI), with
// clipboard_offer_win.exe as the other program: its copies land in the history,
// the exclusion formats keep theirs out, and a clipboard it holds is retried.
#include <windows.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../clipboard/clipboard_test_support.h"
#include "../observed_clipboard_port.h"
#include "child_process_win.h"
#include "clipboard/clipboard_access.h"
#include "clipboard/watcher.h"
#include "platform/windows/clipboard_win.h"
#include "storage/history.h"
#include "storage/storage_test_support.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using clipboard_test::ObservedPort;
using clipboard_test::RecordingHistoryEvents;
using testing_support::FakeClock;
using testing_support::open_or_die;

// The other program, beside this test's own .exe.
class OtherProgram : public testing_support::ChildProcess {
 public:
  explicit OtherProgram(const std::vector<std::string>& args)
      : ChildProcess(testing_support::beside_this_test(L"clipboard_offer_win.exe"), args) {}
};

void copy_elsewhere(const std::vector<std::string>& args) { EXPECT_EQ(OtherProgram(args).finish(), 0); }

// Another program holds the clipboard open from construction until release().
class HeldElsewhere {
 public:
  HeldElsewhere() {
    EXPECT_EQ(WaitForSingleObject(held_, 20000), WAIT_OBJECT_0) << "the other program never held the clipboard";
  }
  ~HeldElsewhere() {
    SetEvent(release_);
    CloseHandle(held_);
    CloseHandle(release_);
  }
  HeldElsewhere(const HeldElsewhere&) = delete;
  HeldElsewhere& operator=(const HeldElsewhere&) = delete;

  // Lets go; the program's exit code once it has closed the clipboard and ended.
  int release() {
    SetEvent(release_);
    return program_.finish();
  }

 private:
  // Made before the program starts, which opens them by name.
  HANDLE held_ = CreateEventW(nullptr, TRUE, FALSE, L"quorvik-test-clipboard-held");
  HANDLE release_ = CreateEventW(nullptr, TRUE, FALSE, L"quorvik-test-clipboard-release");
  OtherProgram program_{{"--hold", "quorvik-test-clipboard-held", "quorvik-test-clipboard-release"}};
};

class ClipboardWinTest : public testing::Test {
 protected:
  void SetUp() override {
    clock_.set(std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
    access_ = std::make_shared<ClipboardAccess>(port_, sleep_for, clock_);
  }

  void start_watching() {
    log_.init_folder(dir_.path() / "logs");
    storage_ = open_or_die(dir_.file("quorvik.db"), clock_);
    auto watcher = start_watcher(WatcherContext{access_, events_, pending_, storage_, &SteadyClock::real(), &log_});
    ASSERT_TRUE(watcher) << watcher.error().message();
    watcher_ = std::move(*watcher);
    ASSERT_TRUE(port_->wait_for_waits(1));
  }

  // Another program copies; returns once the watcher has handled the update.
  void copied_elsewhere(const std::vector<std::string>& args) {
    const int before = port_->waits();
    copy_elsewhere(args);
    ASSERT_TRUE(port_->wait_for_waits(before + 1)) << "the watcher saw no update";
  }

  std::vector<StoredEntry> history() {
    auto entries = query_entries(*storage_, 200);
    EXPECT_TRUE(entries);
    return entries ? *entries : std::vector<StoredEntry>{};
  }

  testing_support::TempDir dir_;
  FakeClock clock_;
  LogFile log_;
  std::shared_ptr<ObservedPort> port_ = std::make_shared<ObservedPort>(win_shell::make_win32_clipboard());
  std::shared_ptr<ClipboardAccess> access_;
  std::shared_ptr<Storage> storage_;
  std::shared_ptr<RecordingHistoryEvents> events_ = std::make_shared<RecordingHistoryEvents>();
  std::shared_ptr<PendingCopy> pending_ = std::make_shared<PendingCopy>();
  std::jthread watcher_;
};

TEST_F(ClipboardWinTest, WritesAndReadsUnicodeTextAndCountsChanges) {
  const std::string text = "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9D\x84\x9E";  // café ✓ 𝄞
  const std::uint32_t before = port_->sequence_number();
  ASSERT_TRUE(access_->write_clipboard_text(text));
  const std::uint32_t after = port_->sequence_number();
  EXPECT_NE(after, before);
  auto read = access_->read_clipboard_text(after);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->text, text);
  EXPECT_EQ((*read)->sequence, after);

  // An empty text is written, and reads as nothing.
  ASSERT_TRUE(access_->write_clipboard_text(""));
  EXPECT_TRUE(port_->is_format_available(kUnicodeText));
  auto empty = access_->read_clipboard_text(port_->sequence_number());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(*empty);
}

TEST_F(ClipboardWinTest, AnotherProgramsCopyBecomesARow) {
  start_watching();
  copied_elsewhere({"copied elsewhere \xE2\x9C\x93"});
  auto entries = history();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "copied elsewhere \xE2\x9C\x93");
  EXPECT_EQ(entries[0].sequence, port_->sequence_number());
  ASSERT_TRUE(events_->wait_for(1));
  EXPECT_EQ(events_->added()[0].text, "copied elsewhere \xE2\x9C\x93");
}

TEST_F(ClipboardWinTest, ExclusionFormatsKeepTheContentOut) {
  struct Case {
    const char* format;
    bool excluded;
  } cases[] = {
      {"Clipboard Viewer Ignore", true},
      {"ExcludeClipboardContentFromMonitorProcessing", true},
      {"CanIncludeInClipboardHistory=00000000", true},
      {"CanIncludeInClipboardHistory=0000", true},
      {"CanIncludeInClipboardHistory=01000000", false},
      {"CanIncludeInClipboardHistory=02000000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    copy_elsewhere({"--format", c.format, "a password"});
    EXPECT_EQ(access_->is_excluded_content(), c.excluded);
  }
  copy_elsewhere({"--format", "Clipboard Viewer Ignore", "--format", "CanIncludeInClipboardHistory=01000000", "x"});
  EXPECT_TRUE(access_->is_excluded_content()) << "the viewer-ignore format wins";
  copy_elsewhere({"plain"});
  EXPECT_FALSE(access_->is_excluded_content());

  // The watcher skips such a copy and records the next plain one.
  start_watching();
  copied_elsewhere({"--format", "ExcludeClipboardContentFromMonitorProcessing", "hunter2"});
  copied_elsewhere({"visible"});
  auto entries = history();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "visible");
}

TEST_F(ClipboardWinTest, AClipboardHeldElsewhereIsRetried) {
  {
    // The other program lets go while the writer waits before its next attempt.
    HeldElsewhere holder;
    int released = -1;
    ClipboardAccess writer{port_,
                           [&](std::chrono::milliseconds) {
                             if (released == -1) released = holder.release();
                           },
                           clock_};
    EXPECT_TRUE(writer.write_clipboard_text("after a short hold"));
    EXPECT_EQ(released, 0);
  }
  auto read = access_->read_clipboard_text(0);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->text, "after a short hold");

  // Held through every attempt.
  HeldElsewhere holder;
  auto refused = access_->write_clipboard_text("never written");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ClipboardError::Kind::kOpen);
  EXPECT_TRUE(refused.error().message().starts_with("cannot open the Windows clipboard: OSError("))
      << refused.error().message();
  EXPECT_EQ(holder.release(), 0);
}

}  // namespace
}  // namespace qv
