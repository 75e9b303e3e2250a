// A minimal X11 clipboard owner for the adapter tests: "another program" that
// offers a text together with extra targets, as password managers do.
//
//   clipboard_offer_x11 [--target NAME=VALUE]... [--trickle BYTES GAP_MS] TEXT
//
// Prints "owned" once it holds the CLIPBOARD, then serves UTF8_STRING and the
// extra targets (format 8) until another program takes the clipboard. With
// --trickle it sends the text incrementally, BYTES a piece, each piece GAP_MS
// after the reader took the previous one: a slow owner that is never late
// for any one piece.
#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "platform/selection_answer_x11.h"

namespace {

using qv::testing_support::put_targets_or_text;
using qv::testing_support::selection_reply;
using qv::testing_support::send_reply;

// Waits up to `seconds` for the reader to delete `property` from its window.
bool wait_for_delete(Display* display, Window requestor, Atom property, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    XEvent event;
    if (XCheckTypedWindowEvent(display, requestor, PropertyNotify, &event)) {
      if (event.xproperty.atom == property && event.xproperty.state == PropertyDelete) return true;
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// One incremental transfer, start to end (or until the reader stops taking pieces).
void trickle(Display* display, const XSelectionRequestEvent& request, Atom incr, Atom utf8, const std::string& text,
             std::size_t piece, int gap_ms, XSelectionEvent& reply) {
  XSelectInput(display, request.requestor, PropertyChangeMask);
  long size = static_cast<long>(text.size());
  XChangeProperty(display, request.requestor, request.property, incr, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&size), 1);
  send_reply(display, reply);
  for (std::size_t at = 0;; at += piece) {
    if (!wait_for_delete(display, request.requestor, request.property, 10)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
    const std::size_t n = at < text.size() ? std::min(piece, text.size() - at) : 0;
    XChangeProperty(display, request.requestor, request.property, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data() + std::min(at, text.size())),
                    static_cast<int>(n));
    XFlush(display);
    if (n == 0) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> extra;
  std::string text;
  std::size_t piece = 0;
  int gap_ms = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--trickle") == 0 && i + 2 < argc) {
      piece = std::strtoul(argv[++i], nullptr, 10);
      gap_ms = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--target") == 0 && i + 1 < argc) {
      std::string spec = argv[++i];
      std::size_t eq = spec.find('=');
      extra.emplace_back(spec.substr(0, eq), eq == std::string::npos ? "" : spec.substr(eq + 1));
    } else {
      text = argv[i];
    }
  }
  // A busy X server refuses a connection now and then: keep trying for a while.
  Display* display = XOpenDisplay(nullptr);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (display == nullptr && std::chrono::steady_clock::now() < give_up) {
    usleep(20000);
    display = XOpenDisplay(nullptr);
  }
  if (display == nullptr) return 2;
  // A reader that gave up destroys its window under a transfer: carry on.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window window = XCreateSimpleWindow(display, XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  Atom targets = XInternAtom(display, "TARGETS", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom incr = XInternAtom(display, "INCR", False);
  std::vector<Atom> offered = {targets, utf8};
  for (const auto& [name, value] : extra) offered.push_back(XInternAtom(display, name.c_str(), False));

  XSetSelectionOwner(display, clipboard, window, CurrentTime);
  if (XGetSelectionOwner(display, clipboard) != window) return 3;
  std::puts("owned");
  std::fflush(stdout);

  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionClear) break;
    if (event.type != SelectionRequest) continue;
    const XSelectionRequestEvent& request = event.xselectionrequest;
    XSelectionEvent reply = selection_reply(request);
    if (request.target == utf8 && piece > 0) {
      trickle(display, request, incr, utf8, text, piece, gap_ms, reply);
      continue;
    }
    if (!put_targets_or_text(display, request, offered, text)) {
      reply.property = None;
      for (std::size_t k = 0; k < extra.size(); ++k) {
        if (offered[k + 2] != request.target) continue;
        XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(extra[k].second.data()),
                        static_cast<int>(extra[k].second.size()));
        reply.property = request.property;
      }
    }
    send_reply(display, reply);
  }
  XCloseDisplay(display);
  return 0;
}
