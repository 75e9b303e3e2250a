#include "platform/linux/clipboard_owner_x11.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <utility>
#include <vector>

#include "base/thread_name.h"
#include "base/utf.h"

namespace qv::linux_shell {
namespace {

using Clock = std::chrono::steady_clock;

// Data above one chunk goes in increments: many requestors cap what they read in
// one property, and a large property would hold up the server for everyone else.
constexpr std::size_t kMaxChunkBytes = 256 * 1024;
// A requestor that stops taking increments is given up after this long.
constexpr auto kTransferIdleLimit = std::chrono::seconds{10};
constexpr auto kOwnTimeout = std::chrono::seconds{5};
// A clipboard manager copies a text in a moment; quitting waits no longer than
// this for it. A copy still running then goes on in the detached owner.
constexpr auto kManagerSaveLimit = std::chrono::milliseconds{500};

std::string to_latin1(const std::string& utf8) {
  std::u16string units = utf8_to_utf16(utf8);
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()) ++i;  // one '?' for a pair
    out.push_back(u < 0x100 ? static_cast<char>(u) : '?');
  }
  return out;
}

}  // namespace

struct ClipboardOwner::Server {
  struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::shared_ptr<const std::string> data;
    std::size_t offset;
    Clock::time_point last_activity;
  };

  DisplayPtr display;
  ClipboardAtoms atoms;
  WindowId window;  // Goes before the display.
  std::size_t chunk_bytes;
  std::shared_ptr<const std::string> content;
  std::shared_ptr<const std::string> latin1;
  Time owned_since = CurrentTime;
  std::vector<Transfer> transfers;

  // MULTIPLE (asked for by clipboard managers) and the clipboard manager's
  // convention: the owner converts CLIPBOARD_MANAGER to SAVE_TARGETS.
  Atom multiple;
  Atom atom_pair;
  Atom manager;
  Atom save_targets;

  explicit Server(DisplayPtr d)
      : display(std::move(d)), atoms(ClipboardAtoms::intern(display.get())),
        window(create_transfer_window(display.get())),
        multiple(XInternAtom(display.get(), "MULTIPLE", False)),
        atom_pair(XInternAtom(display.get(), "ATOM_PAIR", False)),
        manager(XInternAtom(display.get(), "CLIPBOARD_MANAGER", False)),
        save_targets(XInternAtom(display.get(), "SAVE_TARGETS", False)) {
    long max_request = XExtendedMaxRequestSize(display.get());
    if (max_request == 0) max_request = XMaxRequestSize(display.get());
    std::size_t request_bytes = static_cast<std::size_t>(max_request) * 4;
    chunk_bytes = std::min(kMaxChunkBytes, request_bytes > 1024 ? request_bytes - 1024 : request_bytes / 2);
  }

  Display* dpy() const { return display.get(); }

  // A zero-length append changes nothing but makes the server report its time.
  Time server_time() {
    XChangeProperty(dpy(), window.get(), atoms.time_property, XA_ATOM, 32, PropModeAppend, nullptr, 0);
    XEvent event;
    XIfEvent(
        dpy(), &event,
        [](Display*, XEvent* e, XPointer arg) -> Bool {
          const auto* self = reinterpret_cast<const Server*>(arg);
          return e->type == PropertyNotify && e->xproperty.window == self->window.get() &&
                 e->xproperty.atom == self->atoms.time_property;
        },
        reinterpret_cast<XPointer>(this));
    return event.xproperty.time;
  }

  std::int32_t own(std::string utf8) {
    Time time = server_time();
    XSetSelectionOwner(dpy(), atoms.clipboard, window.get(), time);
    if (XGetSelectionOwner(dpy(), atoms.clipboard) != window.get()) return EBUSY;
    content = std::make_shared<const std::string>(std::move(utf8));
    latin1.reset();
    owned_since = time;
    return 0;
  }

  void handle(XEvent& event) {
    switch (event.type) {
      case SelectionRequest:
        answer(event.xselectionrequest);
        break;
      case SelectionClear:
        // The notice can be older than our latest own(): it lost only when
        // someone else holds the clipboard now. Transfers in progress keep their data.
        if (event.xselectionclear.selection == atoms.clipboard &&
            XGetSelectionOwner(dpy(), atoms.clipboard) != window.get()) {
          content.reset();
          latin1.reset();
        }
        break;
      case PropertyNotify:
        if (event.xproperty.state == PropertyDelete) continue_transfer(event.xproperty.window, event.xproperty.atom);
        break;
      default:
        break;
    }
  }

  void answer(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    // Obsolete requestors name no property; the target then serves as one.
    Atom property = request.property != None ? request.property : request.target;
    if (request.selection == atoms.clipboard && content && serve(request, property)) reply.property = property;
    XSendEvent(dpy(), request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(dpy());
  }

  bool serve(const XSelectionRequestEvent& request, Atom property) {
    const Atom target = request.target;
    if (target == atoms.targets) {
      Atom offered[] = {atoms.targets, atoms.timestamp, multiple, atoms.utf8_string, atoms.string, atoms.text};
      XChangeProperty(dpy(), request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(offered), sizeof(offered) / sizeof(offered[0]));
      return true;
    }
    if (target == atoms.timestamp) {
      long time = static_cast<long>(owned_since);
      XChangeProperty(dpy(), request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&time), 1);
      return true;
    }
    if (target == atoms.utf8_string || target == atoms.text) {
      send(request.requestor, property, atoms.utf8_string, content);
      return true;
    }
    if (target == atoms.string) {
      if (!latin1) latin1 = std::make_shared<const std::string>(to_latin1(*content));
      send(request.requestor, property, atoms.string, latin1);
      return true;
    }
    if (target == multiple && request.property != None) return serve_multiple(request);
    return false;
  }

  // The requestor's property lists (target, property) pairs; each is served
  // in turn, and a pair that cannot be gets None as its property.
  bool serve_multiple(const XSelectionRequestEvent& request) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* raw = nullptr;
    if (XGetWindowProperty(dpy(), request.requestor, request.property, 0, LONG_MAX / 4, False, AnyPropertyType,
                           &type, &format, &count, &left, &raw) != Success) {
      return false;
    }
    const XData data(raw);
    std::vector<Atom> pairs;
    if (data != nullptr && format == 32) {
      const auto* atoms_read = reinterpret_cast<const unsigned long*>(data.get());
      pairs.assign(atoms_read, atoms_read + count - count % 2);
    }
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
      XSelectionRequestEvent one = request;
      one.target = pairs[i];
      one.property = pairs[i + 1];
      if (one.target == multiple || one.property == None || !serve(one, one.property)) pairs[i + 1] = None;
    }
    XChangeProperty(dpy(), request.requestor, request.property, atom_pair, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
    return true;
  }

  // Keeps what we own on the CLIPBOARD once this process is gone: a running
  // clipboard manager is asked to save it, else a detached copy of this server
  // takes the connection. True when the connection went to that copy; this
  // process must not touch it again.
  bool keep_after_exit() {
    if (!content || XGetSelectionOwner(dpy(), atoms.clipboard) != window.get()) return false;
    if (saved_by_manager()) return false;
    return detach();
  }

  bool saved_by_manager() {
    if (XGetSelectionOwner(dpy(), manager) == None) return false;
    // The targets worth saving; the manager asks for them (with MULTIPLE or one by one).
    Atom worth_saving[] = {atoms.utf8_string, atoms.string};
    XChangeProperty(dpy(), window.get(), atoms.transfer_property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(worth_saving), 2);
    XConvertSelection(dpy(), manager, save_targets, atoms.transfer_property, window.get(), server_time());
    XFlush(dpy());
    const auto deadline = Clock::now() + kManagerSaveLimit;
    for (;;) {
      while (XPending(dpy()) > 0) {
        XEvent event;
        XNextEvent(dpy(), &event);
        if (event.type == SelectionNotify && event.xselection.requestor == window.get() &&
            event.xselection.selection == manager) {
          return event.xselection.property != None;
        }
        handle(event);
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fd{XConnectionNumber(dpy()), POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    }
  }

  // Forks a process of its own (reparented to init, so the program's exit and
  // its process group leave it alone) that holds only this connection and
  // serves until another program copies. false when it cannot be made.
  bool detach() {
    XFlush(dpy());
    const int connection = XConnectionNumber(dpy());
    const pid_t middle = fork();
    if (middle < 0) return false;
    if (middle == 0) {
      const pid_t keeper = fork();
      if (keeper != 0) _exit(keeper < 0 ? 1 : 0);
      serve_detached(connection);
    }
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    // The connection is the keeper's now: closing it the X way would end it
    // for both, so only our descriptor goes. The window is the keeper's too:
    // destroying it here would write to a descriptor number reused by then.
    (void)window.release();
    close(connection);
    (void)display.release();
    return true;
  }

  [[noreturn]] void serve_detached(int connection) {
    setsid();
    // Only the connection stays open: the program's descriptors (its database,
    // its single-instance socket, its bus) must not outlive it here.
    const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int standard = 0; standard < 3; ++standard) {
      if (standard != connection && nowhere >= 0) dup2(nowhere, standard);
    }
    if (connection > 3) close_range(3, static_cast<unsigned>(connection) - 1, 0);
    close_range(static_cast<unsigned>(connection) + 1, ~0U, 0);
    // The program's signal set-up (blocked signals, handlers writing to
    // descriptors now closed) is not ours.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) ::signal(signal_number, SIG_DFL);
    // Only this connection is left: its errors are harmless, its loss is the end.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSetIOErrorHandler([](Display*) -> int { _exit(0); });
    for (;;) {
      while (XPending(dpy()) > 0) {
        XEvent event;
        XNextEvent(dpy(), &event);
        handle(event);
      }
      drop_idle_transfers();
      if (!content && transfers.empty()) _exit(0);
      if (XPending(dpy()) > 0) continue;
      pollfd fd{connection, POLLIN, 0};
      if (poll(&fd, 1, transfers.empty() ? -1 : 1000) < 0 && errno != EINTR) _exit(0);
      if ((fd.revents & (POLLHUP | POLLERR)) != 0) _exit(0);
    }
  }

  void send(Window requestor, Atom property, Atom type, const std::shared_ptr<const std::string>& data) {
    if (data->size() <= chunk_bytes) {
      XChangeProperty(dpy(), requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data->data()), static_cast<int>(data->size()));
      return;
    }
    // Announce the size; the requestor deletes the property for every next chunk.
    long size = static_cast<long>(std::min<std::size_t>(data->size(), LONG_MAX));
    XSelectInput(dpy(), requestor, PropertyChangeMask);
    XChangeProperty(dpy(), requestor, property, atoms.incr, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&size), 1);
    std::erase_if(transfers, [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
    transfers.push_back(Transfer{requestor, property, type, data, 0, Clock::now()});
  }

  void continue_transfer(Window requestor, Atom property) {
    auto it = std::find_if(transfers.begin(), transfers.end(),
                           [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
    if (it == transfers.end()) return;
    std::size_t length = std::min(chunk_bytes, it->data->size() - it->offset);
    XChangeProperty(dpy(), requestor, property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->data->data() + it->offset),
                    static_cast<int>(length));
    it->offset += length;
    it->last_activity = Clock::now();
    // The zero-length chunk that ends the transfer has just been written.
    if (length == 0) finish(it);
    XFlush(dpy());
  }

  void finish(std::vector<Transfer>::iterator it) {
    Window requestor = it->requestor;
    transfers.erase(it);
    bool still_used = std::any_of(transfers.begin(), transfers.end(),
                                  [&](const Transfer& t) { return t.requestor == requestor; });
    if (!still_used && requestor != window.get()) XSelectInput(dpy(), requestor, NoEventMask);
  }

  void drop_idle_transfers() {
    auto now = Clock::now();
    for (auto it = transfers.begin(); it != transfers.end();) {
      if (now - it->last_activity > kTransferIdleLimit) {
        finish(it);
        it = transfers.begin();
      } else {
        ++it;
      }
    }
  }
};

std::expected<std::unique_ptr<ClipboardOwner>, std::int32_t> ClipboardOwner::start(
    const std::string& display_name) {
  auto display = open_display(display_name);
  if (!display) return std::unexpected(display.error());
  UniqueFd wake_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_fd) return std::unexpected(errno);
  return std::unique_ptr<ClipboardOwner>(new ClipboardOwner(std::move(*display), std::move(wake_fd)));
}

ClipboardOwner::ClipboardOwner(DisplayPtr display, UniqueFd wake_fd)
    : server_(std::make_unique<Server>(std::move(display))), wake_fd_(std::move(wake_fd)) {
  XFlush(server_->dpy());
  thread_ = std::jthread([this] { run(); });
}

ClipboardOwner::~ClipboardOwner() {
  {
    std::lock_guard lock{mutex_};
    quit_ = true;
  }
  wake();
  thread_.join();
}

void ClipboardOwner::wake() {
  std::uint64_t one = 1;
  ssize_t written = write(wake_fd_.get(), &one, sizeof(one));
  (void)written;  // a full counter already wakes the thread
}

void ClipboardOwner::keep_after_exit() {
  std::lock_guard serial{own_mutex_};
  std::unique_lock lock{mutex_};
  if (connection_lost_ || kept_) return;
  keep_requested_ = true;
  lock.unlock();
  wake();
  lock.lock();
  // The serving thread waits for a clipboard manager no longer than its own limit.
  answered_.wait_for(lock, kOwnTimeout, [&] { return kept_ || connection_lost_; });
}

std::int32_t ClipboardOwner::own(std::string utf8) {
  std::lock_guard serial{own_mutex_};
  std::unique_lock lock{mutex_};
  if (connection_lost_) return EPIPE;
  std::uint64_t id = ++last_request_id_;
  request_.emplace(id, std::move(utf8));
  lock.unlock();
  wake();
  lock.lock();
  bool answered = answered_.wait_for(lock, kOwnTimeout, [&] {
    return connection_lost_ || (answer_ && answer_->first == id);
  });
  if (!answered) {
    request_.reset();
    return ETIMEDOUT;
  }
  if (!answer_ || answer_->first != id) return EPIPE;
  return answer_->second;
}

void ClipboardOwner::run() {
  set_current_thread_name("quorvik-serve");
  Server& server = *server_;
  for (;;) {
    while (XPending(server.dpy()) > 0) {
      XEvent event;
      XNextEvent(server.dpy(), &event);
      server.handle(event);
    }
    server.drop_idle_transfers();
    // Flushing can read events into Xlib's queue, where poll() cannot see them:
    // XPending flushes, and anything it reads is handled before sleeping.
    if (XPending(server.dpy()) > 0) continue;

    pollfd fds[2] = {{XConnectionNumber(server.dpy()), POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}};
    int timeout_ms = server.transfers.empty() ? -1 : 1000;
    if (poll(fds, 2, timeout_ms) < 0 && errno != EINTR) break;

    if (fds[1].revents & POLLIN) {
      std::uint64_t count;
      ssize_t got = read(wake_fd_.get(), &count, sizeof(count));
      (void)got;
      std::optional<std::pair<std::uint64_t, std::string>> request;
      bool keep = false;
      {
        std::lock_guard lock{mutex_};
        if (quit_) break;
        request = std::exchange(request_, std::nullopt);
        keep = std::exchange(keep_requested_, false);
      }
      if (request) {
        std::int32_t result = server.own(std::move(request->second));
        std::lock_guard lock{mutex_};
        answer_.emplace(request->first, result);
        answered_.notify_all();
      }
      if (keep) {
        const bool handed_over = server.keep_after_exit();
        std::lock_guard lock{mutex_};
        kept_ = true;
        answered_.notify_all();
        if (handed_over) break;
      }
    }
    if (fds[0].revents & (POLLHUP | POLLERR)) break;
  }
  std::lock_guard lock{mutex_};
  connection_lost_ = !quit_;
  answered_.notify_all();
}

}  // namespace qv::linux_shell
