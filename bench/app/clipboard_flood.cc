// Another program that copies fast: takes the CLIPBOARD `rate` times a second
// for `seconds` seconds, each time with a new text of `bytes` bytes, and serves
// the requests for the current text in between.
//
//   clipboard_flood RATE SECONDS [BYTES] [PREFIX]
//
// Each text is PREFIX (default "flood copy"), the copy's number and a space,
// filled up to BYTES with "x".
// Prints how many copies it made. Two windows take turns as the owner, so each
// copy is a change of owner that every clipboard watcher sees.
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "platform/selection_answer_x11.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: clipboard_flood RATE SECONDS [BYTES] [PREFIX]\n", stderr);
    return 2;
  }
  const int rate = std::atoi(argv[1]);
  const double seconds = std::atof(argv[2]);
  const std::size_t bytes = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 64;
  const std::string prefix = argc > 4 ? argv[4] : "flood copy";
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || rate <= 0) return 2;
  const Window root = XDefaultRootWindow(display);
  const Window windows[2] = {XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0),
                             XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0)};
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom targets = XInternAtom(display, "TARGETS", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom offered[] = {targets, utf8};

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  const auto period = std::chrono::nanoseconds(1'000'000'000 / rate);
  auto next = start;
  long copies = 0;
  std::string text;
  while (Clock::now() < end) {
    if (Clock::now() >= next) {
      text = fmt::format("{} {} ", prefix, copies);
      if (text.size() < bytes) text.append(bytes - text.size(), 'x');
      XSetSelectionOwner(display, clipboard, windows[copies % 2], CurrentTime);
      XFlush(display);
      ++copies;
      next += period;
      continue;
    }
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != SelectionRequest) continue;
      const XSelectionRequestEvent& request = event.xselectionrequest;
      XSelectionEvent reply = qv::testing_support::selection_reply(request);
      if (!qv::testing_support::put_targets_or_text(display, request, offered, text)) reply.property = None;
      qv::testing_support::send_reply(display, reply);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(wait > 0 ? wait : 0));
  }
  std::printf("%ld copies in %.1f s\n", copies, std::chrono::duration<double>(Clock::now() - start).count());
  XCloseDisplay(display);
  return 0;
}
