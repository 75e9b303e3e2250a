#include "platform/linux/clipboard_display_x11.h"

#include <poll.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <thread>

namespace qv::linux_shell {
namespace {

constexpr int kConnectAttempts = 5;
constexpr auto kConnectRetryDelay = std::chrono::milliseconds{10};

// Xlib has one error handler per process and its default one exits. Errors on our
// connections are expected (a requestor can vanish at any time) and harmless;
// errors on anyone else's connection go to the handler that was there before.
std::mutex g_displays_mutex;
std::set<Display*> g_our_displays;
XErrorHandler g_previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
  XErrorHandler previous;
  {
    std::lock_guard lock{g_displays_mutex};
    if (g_our_displays.contains(display)) return 0;
    previous = g_previous_handler;
  }
  return previous != nullptr ? previous(display, event) : 0;
}

void install_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    XErrorHandler previous = XSetErrorHandler(on_x_error);
    std::lock_guard lock{g_displays_mutex};
    g_previous_handler = previous;
  });
}

struct PredicateArg {
  const std::function<bool(const XEvent&)>* match;
};

Bool call_predicate(Display*, XEvent* event, XPointer arg) {
  const auto* predicate = reinterpret_cast<PredicateArg*>(arg);
  return (*predicate->match)(*event) ? True : False;
}

}  // namespace

void close_display(Display* display) {
  {
    std::lock_guard lock{g_displays_mutex};
    g_our_displays.erase(display);
  }
  XCloseDisplay(display);
}

std::expected<DisplayPtr, std::int32_t> open_display(const std::string& name) {
  // Every connection of the adapter stays on one thread at a time, but the program
  // has other X users (the toolkit); Xlib must be told before its first use.
  static const Status threads_ready = XInitThreads();
  (void)threads_ready;
  install_error_handler();
  Display* display = nullptr;
  // A busy server lets connections wait in a short queue; a full one refuses
  // with EAGAIN (or resets), which a moment later goes through.
  for (int attempt = 0; attempt < kConnectAttempts && display == nullptr; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kConnectRetryDelay * attempt);
    errno = 0;
    display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (display == nullptr && errno != EAGAIN && errno != ECONNRESET && errno != EINTR) break;
  }
  if (display == nullptr) return std::unexpected(ECONNREFUSED);
  std::lock_guard lock{g_displays_mutex};
  g_our_displays.insert(display);
  return DisplayPtr{display};
}

ClipboardAtoms ClipboardAtoms::intern(Display* display) {
  const char* names[] = {"CLIPBOARD",
                         "TARGETS",
                         "TIMESTAMP",
                         "INCR",
                         "UTF8_STRING",
                         "STRING",
                         "TEXT",
                         "text/plain;charset=utf-8",
                         "x-kde-passwordManagerHint",
                         "QUORVIK_CLIPBOARD_TRANSFER",
                         "QUORVIK_CLIPBOARD_TIME"};
  constexpr int kCount = sizeof(names) / sizeof(names[0]);
  Atom atoms[kCount];
  XInternAtoms(display, const_cast<char**>(names), kCount, False, atoms);
  return ClipboardAtoms{atoms[0], atoms[1], atoms[2], atoms[3], atoms[4],
                        atoms[5], atoms[6], atoms[7], atoms[8], atoms[9], atoms[10]};
}

bool wait_for_event(Display* display, XEvent& event, const std::function<bool(const XEvent&)>& match,
                    std::chrono::steady_clock::time_point deadline) {
  PredicateArg arg{&match};
  for (;;) {
    // Reads whatever the server has sent, so an empty result means the socket is drained.
    if (XCheckIfEvent(display, &event, call_predicate, reinterpret_cast<XPointer>(&arg))) return true;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{XConnectionNumber(display), POLLIN, 0};
    int ready = poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return false;
  }
}

void discard_events(Display* display, const std::function<bool(const XEvent&)>& match) {
  PredicateArg arg{&match};
  XEvent event;
  while (XCheckIfEvent(display, &event, call_predicate, reinterpret_cast<XPointer>(&arg))) {
  }
}

WindowId create_transfer_window(Display* display) {
  WindowId window(XCreateSimpleWindow(display, XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0), {display});
  XSelectInput(display, window.get(), PropertyChangeMask);
  return window;
}

}  // namespace qv::linux_shell
