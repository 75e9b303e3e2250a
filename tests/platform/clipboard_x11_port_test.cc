// The X11 clipboard port against a real X server, with xclip, xsel and a small
// owner of our own (clipboard_offer_x11) as the other programs. What every port
// must do is in the contract suite (clipboard_x11_contract_test.cc); these are
// the X11 adapter's own cases.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "clipboard/clipboard_port.h"
#include "base/unique_fd.h"
#include "base/utf.h"
#include "clipboard/utf16.h"
#include "clipboard/watcher.h"
#include "platform/linux/clipboard_x11.h"
// Xlib's macros must come after gtest's headers.
#include "platform/linux/clipboard_owner_x11.h"
#include "selection_answer_x11.h"
#include "clipboard_test_support.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using namespace clipboard_test;

class ClipboardX11PortTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (scripts/with-session.sh)";
    port_ = linux_shell::make_x11_clipboard();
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
  auto other_program = linux_shell::ClipboardOwner::start("");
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
  auto access = std::make_shared<ClipboardAccess>(linux_shell::make_x11_clipboard(":97"));
  LogFile log;
  auto watcher = start_watcher(WatcherContext{access, nullptr, std::make_shared<PendingCopy>(), nullptr,
                                              &SteadyClock::real(), &log});
  ASSERT_FALSE(watcher);
  EXPECT_EQ(watcher.error().message(),
            "cannot register the clipboard format listener: OSError(111): Connection refused (os error 111)");
}

TEST(ClipboardX11PortNoDisplay, MissingDisplayFailsTheMonitorAndEveryRead) {
  auto port = linux_shell::make_x11_clipboard(":97");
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

// What another program's connection sees of the CLIPBOARD and its owners.
struct Onlooker {
  linux_shell::DisplayPtr display = std::move(*linux_shell::open_display(""));
  Atom clipboard = XInternAtom(display.get(), "CLIPBOARD", False);

  Window owner() const { return XGetSelectionOwner(display.get(), clipboard); }
  bool window_exists(Window window) const {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display.get(), window, &attributes) != 0;
  }
  // Asks again until `done` holds or 10 s pass.
  static bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
};

// Quitting with no clipboard manager running: the text is served on by a
// detached process until another program copies, and that process then ends.
TEST_F(ClipboardX11PortTest, OurTextStaysAfterQuittingUntilAnotherCopy) {
  const std::string text = "kept after quitting \xE2\x82\xAC";
  write(text);
  Onlooker onlooker;
  const Window owner = onlooker.owner();
  ASSERT_NE(owner, static_cast<Window>(None));
  port_->keep_after_exit();
  monitor_.reset();
  port_.reset();

  EXPECT_EQ(run_shell("xclip -selection clipboard -o"), text);
  EXPECT_EQ(run_shell("xclip -selection clipboard -o -t STRING"), "kept after quitting ?");
  // The next copy ends the detached owner, and its connection with it.
  port_ = linux_shell::make_x11_clipboard();
  write("next");
  EXPECT_EQ(run_shell("xclip -selection clipboard -o"), "next");
  EXPECT_TRUE(Onlooker::eventually([&] { return !onlooker.window_exists(owner); }));
}

// The descriptor of the connection of every window destroyed in this program:
// the test is linked with --wrap=XDestroyWindow, which sends the calls here.
std::mutex destroyed_mutex;
std::vector<int> destroyed_on;

}  // namespace
}  // namespace qv

extern "C" int __real_XDestroyWindow(Display* display, Window window);
extern "C" int __wrap_XDestroyWindow(Display* display, Window window) {
  {
    std::lock_guard lock{qv::destroyed_mutex};
    qv::destroyed_on.push_back(XConnectionNumber(display));
  }
  return __real_XDestroyWindow(display, window);
}

namespace qv {
namespace {

// The descriptors of this process that are sockets (X connections among them).
std::set<int> open_sockets() {
  std::set<int> sockets;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with("socket:")) sockets.insert(std::stoi(entry.path().filename().string()));
  }
  return sockets;
}

// Once the detached process has the connection, its descriptor number is free
// here and the next file this process opens may get it: quitting must then
// make no X call on that connection, or its requests would go into that file.
TEST_F(ClipboardX11PortTest, QuittingAfterTheHandoverLeavesTheConnectionsOldDescriptorAlone) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  const UniqueFd reader(ends[0]);
  UniqueFd writer(ends[1]);
  write("kept after quitting");
  const std::set<int> before = open_sockets();
  port_->keep_after_exit();
  std::vector<int> gone;
  std::ranges::set_difference(before, open_sockets(), std::back_inserter(gone));
  ASSERT_EQ(gone.size(), 1u) << "the handed-over connection";
  const int old_connection = gone[0];
  // Another file now has the number, as the program's next open would.
  ASSERT_EQ(dup3(writer.get(), old_connection, O_CLOEXEC), old_connection);
  writer = UniqueFd(old_connection);
  {
    std::lock_guard lock{destroyed_mutex};
    destroyed_on.clear();
  }
  monitor_.reset();
  port_.reset();

  {
    // Xlib may keep a request in its buffer for a while: the call is the fault, not only the write.
    std::lock_guard lock{destroyed_mutex};
    EXPECT_EQ(std::ranges::count(destroyed_on, old_connection), 0) << "a window destroyed on the old descriptor";
  }
  char byte = 0;
  EXPECT_EQ(read(reader.get(), &byte, 1), -1) << "the pipe got X requests";
  EXPECT_EQ(errno, EAGAIN);
  // The next copy ends the detached owner.
  port_ = linux_shell::make_x11_clipboard();
}

// A clipboard manager that saves on SAVE_TARGETS, reading the text with
// MULTIPLE as managers do; it does not take the CLIPBOARD itself.
struct FakeClipboardManager {
  linux_shell::DisplayPtr display = std::move(*linux_shell::open_display(""));
  Display* dpy = display.get();
  linux_shell::WindowId owned_window = linux_shell::create_transfer_window(dpy);
  Window window = owned_window.get();
  Atom manager = XInternAtom(dpy, "CLIPBOARD_MANAGER", False);
  Atom save_targets = XInternAtom(dpy, "SAVE_TARGETS", False);
  Atom multiple = XInternAtom(dpy, "MULTIPLE", False);
  Atom atom_pair = XInternAtom(dpy, "ATOM_PAIR", False);
  Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom pairs_property = XInternAtom(dpy, "PAIRS", False);
  Atom utf8_property = XInternAtom(dpy, "SAVED_UTF8", False);
  Atom latin1_property = XInternAtom(dpy, "SAVED_STRING", False);
  Atom unknown_property = XInternAtom(dpy, "SAVED_UNKNOWN", False);

  bool asked_to_save = false;
  std::vector<Atom> worth_saving;
  std::vector<Atom> pairs_back;
  std::string saved_utf8;
  std::string saved_latin1;

  FakeClipboardManager() {
    XSetSelectionOwner(dpy, manager, window, CurrentTime);
    XSync(dpy, False);
  }
  ~FakeClipboardManager() {
    XSetSelectionOwner(dpy, manager, None, CurrentTime);
    XSync(dpy, False);
  }

  std::vector<unsigned long> read_property(Window on, Atom property, std::string* text = nullptr) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(dpy, on, property, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count, &left,
                           &data) == Success && data != nullptr) {
      if (format == 32) values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
      if (format == 8 && text != nullptr) text->assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    return values;
  }

  // Serves one SAVE_TARGETS request: copies the text, then reports success.
  void serve_one(std::chrono::steady_clock::time_point deadline) {
    XEvent event;
    if (!linux_shell::wait_for_event(dpy, event, [&](const XEvent& e) {
          return e.type == SelectionRequest && e.xselectionrequest.selection == manager;
        }, deadline)) {
      return;
    }
    const XSelectionRequestEvent request = event.xselectionrequest;
    asked_to_save = request.target == save_targets;
    for (unsigned long atom : read_property(request.requestor, request.property)) worth_saving.push_back(atom);

    const Atom unknown = XInternAtom(dpy, "NO_SUCH_TARGET", False);
    Atom pairs[] = {utf8, utf8_property, XA_STRING, latin1_property, unknown, unknown_property};
    XChangeProperty(dpy, window, pairs_property, atom_pair, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(pairs), 6);
    XConvertSelection(dpy, clipboard, multiple, pairs_property, window, CurrentTime);
    XFlush(dpy);
    if (linux_shell::wait_for_event(dpy, event, [&](const XEvent& e) { return e.type == SelectionNotify; }, deadline) &&
        event.xselection.property == pairs_property) {
      for (unsigned long atom : read_property(window, pairs_property)) pairs_back.push_back(atom);
      read_property(window, utf8_property, &saved_utf8);
      read_property(window, latin1_property, &saved_latin1);
    }
    XSelectionEvent reply = testing_support::selection_reply(request);
    XSendEvent(dpy, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(dpy);
  }
};

// Quitting with a clipboard manager running: it is asked to save the text and
// gets it; no detached owner is left once we are gone.
TEST_F(ClipboardX11PortTest, QuittingHandsTheTextToARunningClipboardManager) {
  const std::string text = "saved by the manager \xE2\x82\xAC";
  write(text);
  FakeClipboardManager manager;
  std::thread serving([&] { manager.serve_one(std::chrono::steady_clock::now() + 10s); });
  port_->keep_after_exit();
  serving.join();

  EXPECT_TRUE(manager.asked_to_save);
  EXPECT_EQ(manager.worth_saving, (std::vector<Atom>{manager.utf8, XA_STRING}));
  EXPECT_EQ(manager.saved_utf8, text);
  EXPECT_EQ(manager.saved_latin1, "saved by the manager ?");
  // The target nobody offers is refused in the answer; the others are served.
  EXPECT_EQ(manager.pairs_back, (std::vector<Atom>{manager.utf8, manager.utf8_property, XA_STRING,
                                                    manager.latin1_property, XInternAtom(manager.dpy, "NO_SUCH_TARGET", False),
                                                    static_cast<Atom>(None)}));
  Onlooker onlooker;
  monitor_.reset();
  port_.reset();
  EXPECT_TRUE(Onlooker::eventually([&] { return onlooker.owner() == None; }));
}

// The exclusion formats are registered once per run, on the first update. A
// display that cannot be reached at that moment must not leave them untested
// once it is back, or a password manager's copies would be recorded.
TEST(ClipboardX11PortNoDisplay, FormatRegisteredWhileTheDisplayIsAwayWorksOnceItIsBack) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr) GTEST_SKIP() << "needs an X display (scripts/with-session.sh)";
  const std::string reachable = display;
  setenv("DISPLAY", ":97", 1);
  auto port = linux_shell::make_x11_clipboard();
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
