// The X11 clipboard port against a real X server, with xclip, xsel and a small
// owner of our own (clipboard_offer_x11) as the other programs. What every port
// must do is in the contract suite (clipboard_x11_contract_test.cc); these are
// the X11 adapter's own cases.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "clipboard/clipboard_port.h"
#include "clipboard/utf16.h"
#include "clipboard/watcher.h"
#include "platform/linux/clipboard_x11.h"
// Xlib's macros must come after gtest's headers.
#include "platform/linux/clipboard_owner_x11.h"
#include "clipboard_test_support.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using namespace clipboard_test;

class ClipboardX11PortTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (scripts/with-session.sh)";
    port_ = make_x11_clipboard();
    auto monitor = port_->create_monitor();
    ASSERT_TRUE(monitor) << "monitor: errno " << monitor.error();
    monitor_ = std::move(*monitor);
  }

  void TearDown() override {
    // Taking the clipboard back ends any xclip still serving a test's copy.
    if (port_) write("");
  }

  // What the port hands over for kUnicodeText, back as UTF-8.
  std::optional<std::string> read_text(std::size_t max_bytes = std::size_t{32} << 20) {
    EXPECT_TRUE(port_->open());
    auto data = port_->get_data(kUnicodeText, max_bytes);
    EXPECT_TRUE(port_->close());
    if (!data) return std::nullopt;
    return utf16le_to_utf8_until_nul(*data);
  }

  void write(std::string_view text) {
    ASSERT_TRUE(port_->open());
    EXPECT_TRUE(port_->set_unicode_text(utf8_to_utf16(text))) << "errno " << port_->last_error();
    EXPECT_TRUE(port_->close());
  }

  std::shared_ptr<ClipboardPort> port_;
  std::unique_ptr<ClipboardMonitor> monitor_;
  TempDir dir_;
};

TEST_F(ClipboardX11PortTest, AnotherProgramsCopyWakesTheMonitorAndMovesTheSequence) {
  std::uint32_t before = port_->sequence_number();
  EXPECT_NE(before, 0u);
  const std::string text = "caf\xC3\xA9 \xF0\x9F\x99\x82 line\nnext";
  run_copier("xclip -selection clipboard -i " + write_file(dir_.file("copy.txt"), text).string());

  ASSERT_TRUE(wait_for_update(*monitor_, 5s));
  EXPECT_NE(port_->sequence_number(), before);
  EXPECT_TRUE(port_->is_format_available(kUnicodeText));
  EXPECT_EQ(read_text(), text);
}

TEST_F(ClipboardX11PortTest, OwnWritesAreSeenAndServedToOtherPrograms) {
  std::uint32_t before = port_->sequence_number();
  write("written by us \xE2\x82\xAC");
  ASSERT_TRUE(wait_for_update(*monitor_, 5s));
  EXPECT_NE(port_->sequence_number(), before);
  EXPECT_EQ(read_text(), "written by us \xE2\x82\xAC");
  EXPECT_EQ(run_shell("xclip -selection clipboard -o"), "written by us \xE2\x82\xAC");
  EXPECT_EQ(run_shell("xsel --clipboard --output"), "written by us \xE2\x82\xAC");
  // STRING is Latin-1: what does not fit becomes '?'.
  EXPECT_EQ(run_shell("xclip -selection clipboard -o -t STRING"), "written by us ?");

  // A second write by the same owner is a new copy too.
  write("again");
  ASSERT_TRUE(wait_for_update(*monitor_, 5s));
  EXPECT_EQ(run_shell("xclip -selection clipboard -o"), "again");
}

// Another program takes the clipboard and we take it back at once: the notice
// that we lost it can reach our owner only after it owns the clipboard again,
// and must not make it stop serving the new text.
TEST_F(ClipboardX11PortTest, WriteRightAfterAnotherProgramsCopyIsServed) {
  auto other_program = x11::ClipboardOwner::start("");
  ASSERT_TRUE(other_program) << "errno " << other_program.error();
  for (int i = 0; i < 200 && !HasFailure(); ++i) {
    ASSERT_EQ((*other_program)->own("theirs"), 0);
    std::string text = "ours " + std::to_string(i);
    write(text);
    EXPECT_EQ(read_text(), text) << "round " << i;
  }
}

TEST_F(ClipboardX11PortTest, FiveMegabyteTextRoundTripsBothWays) {
  std::string big = patterned_text(5 << 20);
  run_copier("xclip -selection clipboard -i " + write_file(dir_.file("big.txt"), big).string());
  ASSERT_TRUE(wait_for_update(*monitor_, 5s));
  EXPECT_TRUE(same_text(read_text(), big));

  std::string other = "first line\n" + big;
  write(other);
  ASSERT_TRUE(wait_for_update(*monitor_, 5s));
  EXPECT_TRUE(same_text(run_shell("xclip -selection clipboard -o"), other));
  EXPECT_TRUE(same_text(read_text(), other));
}

TEST_F(ClipboardX11PortTest, PasswordManagerHintCountsAsExcludeFromMonitoring) {
  ClipboardFormat exclude = port_->register_format("ExcludeClipboardContentFromMonitorProcessing");
  ASSERT_NE(exclude, 0u);
  EXPECT_EQ(port_->register_format("ExcludeClipboardContentFromMonitorProcessing"), exclude);

  OfferProcess hinted{{"--target", "x-kde-passwordManagerHint=secret", "hunter2"}};
  ASSERT_TRUE(wait_for_update(*monitor_, 5s));
  EXPECT_TRUE(port_->is_format_available(exclude));
  EXPECT_TRUE(port_->is_format_available(kUnicodeText));

  OfferProcess plain{{"plain text"}};
  ASSERT_TRUE(wait_for_update(*monitor_, 5s));
  EXPECT_FALSE(port_->is_format_available(exclude));
  EXPECT_EQ(read_text(), "plain text");
}

TEST_F(ClipboardX11PortTest, RegisteredFormatDataArrivesAsBytes) {
  ClipboardFormat can_include = port_->register_format("CanIncludeInClipboardHistory");
  OfferProcess offer{{"--target", "CanIncludeInClipboardHistory=\x01", "text"}};
  ASSERT_TRUE(wait_for_update(*monitor_, 5s));
  ASSERT_TRUE(port_->is_format_available(can_include));
  ASSERT_TRUE(port_->open());
  auto data = port_->get_data(can_include, 1024);
  port_->close();
  ASSERT_TRUE(data);
  ASSERT_EQ(data->size(), 1u);
  EXPECT_EQ((*data)[0], std::byte{1});
}

TEST_F(ClipboardX11PortTest, OversizedTextIsRefusedWithoutReadingItIn) {
  std::string path = dir_.file("huge.txt").string();
  {
    std::ofstream out{path, std::ios::binary};
    std::string block(1 << 20, 'x');
    for (int i = 0; i < 100; ++i) out << block;
  }
  run_copier("xclip -selection clipboard -i " + path);
  ASSERT_TRUE(wait_for_update(*monitor_, 10s));

  long peak_before = peak_rss_kib();
  ASSERT_TRUE(port_->open());
  auto data = port_->get_data(kUnicodeText, std::size_t{32} << 20);
  std::int32_t code = port_->last_error();
  port_->close();
  EXPECT_FALSE(data);
  EXPECT_EQ(code, EFBIG);
  EXPECT_LT(peak_rss_kib() - peak_before, kBoundedReadKib) << "KiB more at peak";

  // The port stays usable.
  write("after the refusal");
  ASSERT_TRUE(wait_for_update(*monitor_, 5s));
  EXPECT_EQ(read_text(), "after the refusal");
}

// Whether the thread sleeps in the kernel, as one blocked in the monitor's wait does.
bool sleeping(pid_t thread) {
  std::ifstream stat{"/proc/self/task/" + std::to_string(thread) + "/stat"};
  std::string line;
  std::getline(stat, line);
  const std::size_t name_end = line.rfind(')');
  return name_end != std::string::npos && line.compare(name_end, 4, ") S ") == 0;
}

TEST_F(ClipboardX11PortTest, StopSignalWakesTheWaitAndStaysPosted) {
  auto stop = monitor_->stop_signal();
  std::promise<pid_t> waiter;
  auto waited = std::async(std::launch::async, [&] {
    waiter.set_value(gettid());
    return monitor_->wait();
  });
  // The stop must wake a wait that already blocks, not one that finds it posted.
  const pid_t thread = waiter.get_future().get();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!sleeping(thread) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(sleeping(thread)) << "the wait never blocked";
  stop->post_stop();
  ASSERT_EQ(waited.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(waited.get(), ClipboardMonitor::Wake::kStop);
  EXPECT_EQ(monitor_->wait(), ClipboardMonitor::Wake::kStop);
  // Posting after the monitor is gone is harmless.
  monitor_.reset();
  stop->post_stop();
}

TEST(ClipboardX11PortNoDisplay, MissingDisplayFailsTheWatchersStart) {
  auto access = std::make_shared<ClipboardAccess>(make_x11_clipboard(":97"));
  LogFile log;
  auto watcher = start_watcher(WatcherContext{access, nullptr, std::make_shared<PendingCopy>(), nullptr,
                                              &SteadyClock::real(), &log});
  ASSERT_FALSE(watcher);
  EXPECT_EQ(watcher.error().message(),
            "cannot register the clipboard format listener: OSError(111): Connection refused (os error 111)");
}

TEST(ClipboardX11PortNoDisplay, MissingDisplayFailsTheMonitorAndEveryRead) {
  auto port = make_x11_clipboard(":97");
  auto monitor = port->create_monitor();
  ASSERT_FALSE(monitor);
  EXPECT_EQ(monitor.error(), ECONNREFUSED);
  EXPECT_EQ(port->system_message(ECONNREFUSED), "Connection refused");
  EXPECT_FALSE(port->is_format_available(kUnicodeText));
  ClipboardFormat format = port->register_format("x");
  EXPECT_NE(format, 0u);  // a name needs no connection to register
  EXPECT_FALSE(port->is_format_available(format));
  ASSERT_TRUE(port->open());
  EXPECT_FALSE(port->set_unicode_text(u"x"));
  EXPECT_EQ(port->last_error(), ECONNREFUSED);
  port->close();
}

// The exclusion formats are registered once per run, on the first update. A
// display that cannot be reached at that moment must not leave them untested
// once it is back, or a password manager's copies would be recorded.
TEST(ClipboardX11PortNoDisplay, FormatRegisteredWhileTheDisplayIsAwayWorksOnceItIsBack) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr) GTEST_SKIP() << "needs an X display (scripts/with-session.sh)";
  const std::string reachable = display;
  setenv("DISPLAY", ":97", 1);
  auto port = make_x11_clipboard();
  ClipboardFormat exclude = port->register_format("ExcludeClipboardContentFromMonitorProcessing");
  EXPECT_FALSE(port->is_format_available(exclude));
  setenv("DISPLAY", reachable.c_str(), 1);

  auto monitor = port->create_monitor();
  ASSERT_TRUE(monitor) << "monitor: errno " << monitor.error();
  OfferProcess hinted{{"--target", "x-kde-passwordManagerHint=secret", "hunter2"}};
  ASSERT_TRUE(wait_for_update(**monitor, 5s));
  EXPECT_TRUE(port->is_format_available(exclude));
}

}  // namespace
}  // namespace qv
