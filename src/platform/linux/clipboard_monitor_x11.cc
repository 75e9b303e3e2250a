#include "platform/linux/clipboard_monitor_x11.h"

#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/unique_fd.h"

namespace qv::linux_shell {

// Owns the eventfd, so a stop posted after the monitor is gone still lands on a
// descriptor of ours and never on one the process reused for something else.
class ClipboardMonitorX11::EventFdStopSignal final : public ClipboardStopSignal {
 public:
  explicit EventFdStopSignal(UniqueFd fd) : fd_(std::move(fd)) {}

  void post_stop() override {
    std::uint64_t one = 1;
    ssize_t written = write(fd_.get(), &one, sizeof(one));
    (void)written;  // a counter that is already set wakes the wait just the same
  }
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

std::expected<std::unique_ptr<ClipboardMonitorX11>, std::int32_t> ClipboardMonitorX11::create(
    const std::string& display_name, std::shared_ptr<SequenceCounter> sequence) {
  auto display = open_display(display_name);
  if (!display) return std::unexpected(display.error());
  Display* dpy = display->get();
  int event_base = 0;
  int error_base = 0;
  if (!XFixesQueryExtension(dpy, &event_base, &error_base)) return std::unexpected(ENOSYS);
  Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
  XFixesSelectSelectionInput(dpy, XDefaultRootWindow(dpy), clipboard,
                             XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  // Listening before create() returns: no change after it can be missed.
  XSync(dpy, False);
  UniqueFd fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd) return std::unexpected(errno);
  return std::unique_ptr<ClipboardMonitorX11>(new ClipboardMonitorX11(
      std::move(*display), event_base, std::make_shared<EventFdStopSignal>(std::move(fd)), std::move(sequence)));
}

ClipboardMonitorX11::ClipboardMonitorX11(DisplayPtr display, int xfixes_event_base,
                                         std::shared_ptr<EventFdStopSignal> stop,
                                         std::shared_ptr<SequenceCounter> sequence)
    : display_(std::move(display)),
      xfixes_event_base_(xfixes_event_base),
      stop_(std::move(stop)),
      sequence_(std::move(sequence)) {
  sequence_->monitor_started();
}

ClipboardMonitorX11::~ClipboardMonitorX11() { sequence_->monitor_stopped(); }

bool ClipboardMonitorX11::take_owner_changes() {
  bool changed = false;
  while (XPending(display_.get()) > 0) {
    XEvent event;
    XNextEvent(display_.get(), &event);
    if (event.type == xfixes_event_base_ + XFixesSelectionNotify) {
      sequence_->advance();
      changed = true;
    }
  }
  return changed;
}

std::expected<ClipboardMonitor::Wake, std::int32_t> ClipboardMonitorX11::wait() {
  for (;;) {
    pollfd fds[2] = {{stop_->fd(), POLLIN, 0}, {XConnectionNumber(display_.get()), POLLIN, 0}};
    // Events Xlib has already read sit in its queue where poll() cannot see them.
    int timeout = XPending(display_.get()) > 0 ? 0 : -1;
    if (poll(fds, 2, timeout) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    // The stop stays readable, so every later wait sees it too.
    if (fds[0].revents & POLLIN) return Wake::kStop;
    if (fds[1].revents & (POLLHUP | POLLERR)) return std::unexpected(ECONNRESET);
    if (take_owner_changes()) return Wake::kUpdate;
  }
}

std::shared_ptr<ClipboardStopSignal> ClipboardMonitorX11::stop_signal() { return stop_; }

}  // namespace qv::linux_shell
