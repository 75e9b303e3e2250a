// A minimal X11 clipboard owner for the adapter tests: "another program" that
// offers a text together with extra targets, as password managers do.
//
//   clipboard_offer_x11 [--target NAME=VALUE]... TEXT
//
// Prints "owned" once it holds the CLIPBOARD, then serves UTF8_STRING and the
// extra targets (format 8) until another program takes the clipboard.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> extra;
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--target") == 0 && i + 1 < argc) {
      std::string spec = argv[++i];
      std::size_t eq = spec.find('=');
      extra.emplace_back(spec.substr(0, eq), eq == std::string::npos ? "" : spec.substr(eq + 1));
    } else {
      text = argv[i];
    }
  }
  // A busy X server refuses a connection now and then: try a few times.
  Display* display = nullptr;
  for (int attempt = 0; attempt < 5 && display == nullptr; ++attempt) {
    if (attempt > 0) usleep(20000);
    display = XOpenDisplay(nullptr);
  }
  if (display == nullptr) return 2;
  Window window = XCreateSimpleWindow(display, XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  Atom targets = XInternAtom(display, "TARGETS", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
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
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = request.property;
    if (request.target == targets) {
      XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(offered.data()), static_cast<int>(offered.size()));
    } else if (request.target == utf8) {
      XChangeProperty(display, request.requestor, request.property, utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    } else {
      reply.property = None;
      for (std::size_t k = 0; k < extra.size(); ++k) {
        if (offered[k + 2] != request.target) continue;
        XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(extra[k].second.data()),
                        static_cast<int>(extra[k].second.size()));
        reply.property = request.property;
      }
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
  }
  XCloseDisplay(display);
  return 0;
}
