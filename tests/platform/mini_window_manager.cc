/*
 * Runs a small X11 window manager on its own thread, driven by events on the root window and a
 * pipe that ends it. The constructor claims the root's redirected requests and then starts the
 * thread. From there the thread alone uses the connection until the destructor has woken and
 * joined it.
 */
#include "platform/mini_window_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <thread>

namespace qv::testing_support {

struct MiniWindowManager::State {
  Display* display = nullptr;
  // Read end polled by the thread, write end used by the destructor; -1 marks an end that was
  // never opened.
  int stop[2] = {-1, -1};
  std::thread thread;

  void set_wm_state(Window window, long state) {
    Atom wm_state = XInternAtom(display, "WM_STATE", False);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits. The second
    // element is the icon window, here none.
    long data[2] = {state, None};
    XChangeProperty(display, window, wm_state, wm_state, 32, PropModeReplace, reinterpret_cast<unsigned char*>(data),
                    2);
  }

  // A window that names no position of its own is the manager's to place.
  void place(Window window) {
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(display, window, &hints, &supplied) != 0 && (hints.flags & (USPosition | PPosition)) != 0) {
      return;
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) return;
    const int screen = DefaultScreen(display);
    // A window 400 wide on a screen 1280 wide goes to x = 440.
    XMoveWindow(display, window, (DisplayWidth(display, screen) - attributes.width) / 2,
                (DisplayHeight(display, screen) - attributes.height) / 2);
  }

  void run() {
    const Atom change_state = XInternAtom(display, "WM_CHANGE_STATE", False);
    for (;;) {
      // Xlib may already hold events it has read from the socket, which poll would not report, so
      // the queue is emptied before sleeping.
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapRequest) {
          place(event.xmaprequest.window);
          set_wm_state(event.xmaprequest.window, NormalState);
          XMapWindow(display, event.xmaprequest.window);
        } else if (event.type == ConfigureRequest) {
          // Passed on as asked: value_mask says which of these fields count.
          XWindowChanges changes{event.xconfigurerequest.x,      event.xconfigurerequest.y,
                                 event.xconfigurerequest.width,  event.xconfigurerequest.height,
                                 event.xconfigurerequest.border_width, event.xconfigurerequest.above,
                                 event.xconfigurerequest.detail};
          XConfigureWindow(display, event.xconfigurerequest.window,
                           static_cast<unsigned>(event.xconfigurerequest.value_mask), &changes);
        } else if (event.type == ClientMessage && event.xclient.message_type == change_state &&
                   event.xclient.data.l[0] == IconicState) {
          set_wm_state(event.xclient.window, IconicState);
          XUnmapWindow(display, event.xclient.window);
        }
      }
      XFlush(display);
      pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {stop[0], POLLIN, 0}};
      poll(fds, 2, -1);
      if (fds[1].revents != 0) return;
    }
  }
};

MiniWindowManager::MiniWindowManager() : state_(std::make_unique<State>()) {
  state_->display = XOpenDisplay(nullptr);
  if (state_->display == nullptr || pipe(state_->stop) != 0) return;
  XSelectInput(state_->display, DefaultRootWindow(state_->display), SubstructureRedirectMask | SubstructureNotifyMask);
  // Waits until the server has processed the selection, so a window mapped after the constructor
  // returns is redirected here.
  XSync(state_->display, False);
  state_->thread = std::thread([s = state_.get()] { s->run(); });
}

MiniWindowManager::~MiniWindowManager() {
  // No thread exists if the display or the pipe failed to open.
  if (state_->thread.joinable()) {
    (void)!write(state_->stop[1], "x", 1);
    state_->thread.join();
  }
  if (state_->display != nullptr) XCloseDisplay(state_->display);
  for (int fd : state_->stop) {
    if (fd >= 0) close(fd);
  }
}

}  // namespace qv::testing_support
