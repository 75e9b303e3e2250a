/*
 * Decides by an flock whether this process becomes the user's primary instance or passes its
 * folder and arguments to the one already running. claim() tries the lock, then either calls
 * hand_over() or binds the socket and sets up a Listener on the GLib main context. A request is a
 * NUL-separated string, ended by the sender shutting down its writing side; the Listener decodes
 * it, runs the handler and answers with kAck. The lock has to be taken before the socket file is
 * touched, because only its holder may remove or replace that file.
 */
#include "platform/linux/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/unique_fd.h"
#include "platform/linux/glib_ptr.h"

namespace qv::linux_shell {

namespace {

constexpr std::size_t kMaxRequest = 1 << 20;  // Arguments of one start, generously.
constexpr std::string_view kAck = "ok\n";

ShellError os_error(std::string_view what, const std::string& path, int error) {
  return ShellError{fmt::format("{} {}: {}", what, path, std::strerror(error))};
}

// lstat does not follow a symlink, so a link to a folder fails S_ISDIR. The mask 077 covers the
// group and other bits: 0700 & 077 is 0 and passes, 0750 & 077 is 050 and fails.
bool private_folder_of_mine(const std::string& dir) {
  struct stat st {};
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// Each field ends in a NUL, so empty arguments survive. Folder "/a" with the arguments "x" and ""
// becomes six bytes: /a, NUL, x, NUL, NUL; decode() turns them back into the same fields. A field
// must not contain a NUL itself.
std::string encode(const SecondStart& start) {
  std::string out = start.cwd;
  out.push_back('\0');
  for (const std::string& arg : start.args) {
    out += arg;
    out.push_back('\0');
  }
  return out;
}

SecondStart decode(std::string_view data) {
  SecondStart start;
  bool first = true;
  while (!data.empty()) {
    std::size_t end = data.find('\0');
    std::string_view part = data.substr(0, end);
    if (first) {
      start.cwd = part;
      first = false;
    } else {
      start.args.emplace_back(part);
    }
    // A last field without its NUL is still taken; nothing can follow it.
    if (end == std::string_view::npos) break;
    data.remove_prefix(end + 1);
  }
  return start;
}

// The path has to be shorter than sun_path, since the copy includes the terminating NUL and checks
// no length; instance_paths() rejects longer ones.
sockaddr_un socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// The later start's side: hand over and wait for the running instance's ack.
[[nodiscard]] ShellResult<void> hand_over(const InstancePaths& paths, const SecondStart& self) {
  sockaddr_un address = socket_address(paths.socket);
  UniqueFd fd;
  // The running instance binds right after it takes the lock; give it a moment.
  for (int attempt = 0;; ++attempt) {
    UniqueFd candidate(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!candidate) return std::unexpected(os_error("cannot make a socket for", paths.socket, errno));
    if (connect(candidate.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      fd = std::move(candidate);
      break;
    }
    // errno still comes from the failed connect. A hundred sleeps of 20 ms come before attempt
    // 100, so this gives up after about 2 seconds.
    if (attempt == 100) return std::unexpected(os_error("cannot reach the running instance at", paths.socket, errno));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string request = encode(self);
  for (std::size_t sent = 0; sent < request.size();) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that could end the
    // process.
    ssize_t n = send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error("cannot write to the running instance at", paths.socket, errno));
    sent += static_cast<std::size_t>(n);
  }
  // The end of the stream is what tells on_readable() that the request is complete. Without it
  // both sides would wait for each other until the deadline below.
  shutdown(fd.get(), SHUT_WR);
  std::string reply;
  char buffer[16];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (reply.size() < kAck.size()) {
    // Recomputed in each round, so the 10 seconds bound the whole wait and not each poll.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd waiting{fd.get(), POLLIN, 0};
    if (left.count() <= 0 || poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = recv(fd.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  if (reply != kAck) return std::unexpected(ShellError{"the running instance did not acknowledge this start"});
  return {};
}

}  // namespace

// The running instance's side: accepts later starts on the main context.
// The connections are its own, so none outlives it.
struct UnixSingleInstance::Listener {
  struct Connection {
    Listener* owner;
    UniqueFd fd;
    std::string data;
    SourceId source;  // Goes first: no callback after the descriptor is closed.
  };

  std::string socket_path;
  UniqueFd fd;
  SecondStartHandler handler;
  std::vector<std::unique_ptr<Connection>> connections;
  SourceId source;

  // Runs while UnixSingleInstance still holds lock_fd_, so the file removed here cannot be the
  // socket of a successor.
  ~Listener() { unlink(socket_path.c_str()); }

  static gboolean on_accept(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<Listener*>(data);
    // The listening socket is non-blocking: the loop takes the waiting clients until accept4
    // fails, then returns to the main loop.
    for (;;) {
      UniqueFd client(accept4(self->fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!client) break;
      ucred peer{};
      socklen_t size = sizeof peer;
      if (getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) continue;
      // Held by pointer, so the address given to GLib as callback data stays valid when the vector
      // grows.
      auto& connection =
          self->connections.emplace_back(std::make_unique<Connection>(Connection{self, std::move(client), {}, {}}));
      connection->source.reset(g_unix_fd_add(connection->fd.get(),
                                             static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable,
                                             connection.get()));
    }
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_readable(gint fd, GIOCondition, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    char buffer[4096];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        connection->data.append(buffer, static_cast<std::size_t>(n));
        // Exactly 1 MiB still passes. Anything longer is dropped without an ack, which the sender
        // reports as an error.
        if (connection->data.size() > kMaxRequest) return finish(connection, false);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
      return finish(connection, n == 0);
    }
  }

  static gboolean finish(Connection* connection, bool complete) {
    Listener* self = connection->owner;
    if (complete && self->handler) {
      self->handler(decode(connection->data));
      (void)!write(connection->fd.get(), kAck.data(), kAck.size());
    }
    (void)connection->source.release();  // ended by the G_SOURCE_REMOVE below
    // This destroys the connection and closes its descriptor, so the pointer must not be used
    // afterwards.
    std::erase_if(self->connections, [&](const auto& owned) { return owned.get() == connection; });
    return G_SOURCE_REMOVE;
  }
};

ShellResult<InstancePaths> instance_paths(std::string_view identifier) {
  std::string dir;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    if (private_folder_of_mine(runtime)) dir = runtime;
  }
  if (dir.empty()) {
    dir = fmt::format("/tmp/quorvik-{}", getuid());
    // EEXIST is no failure yet: a folder left by an earlier start is reused if it passes the check
    // below.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(os_error("cannot create", dir, errno));
    }
    // Someone else's folder, or one that others can enter, must not steer this program.
    if (!private_folder_of_mine(dir)) {
      return std::unexpected(ShellError{fmt::format("{} is not a private folder of this user", dir)});
    }
  }
  InstancePaths paths{dir, fmt::format("{}/{}-sim.lock", dir, identifier),
                      fmt::format("{}/{}-sic.sock", dir, identifier)};
  if (paths.socket.size() >= sizeof(sockaddr_un::sun_path)) {
    return std::unexpected(ShellError{fmt::format("the socket path {} is too long", paths.socket)});
  }
  return paths;
}

UnixSingleInstance::UnixSingleInstance(std::string identifier) : identifier_(std::move(identifier)) {}

UnixSingleInstance::~UnixSingleInstance() = default;

ShellResult<SingleInstancePort::Role> UnixSingleInstance::claim(const SecondStart& self, SecondStartHandler handler) {
  auto paths = instance_paths(identifier_);
  if (!paths) return std::unexpected(paths.error());
  // An flock belongs to the open file description, so without O_CLOEXEC a program started from
  // here could keep the lock after this process ends.
  UniqueFd lock(open(paths->lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return std::unexpected(os_error("cannot open the lock file", paths->lock, errno));
  if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return std::unexpected(os_error("cannot lock", paths->lock, errno));
    if (auto handed = hand_over(*paths, self); !handed) return std::unexpected(handed.error());
    return Role::kHandedOver;
  }

  // Holding the lock, any socket file left by an instance that was killed is stale.
  unlink(paths->socket.c_str());
  UniqueFd listening(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listening) return std::unexpected(os_error("cannot make a socket for", paths->socket, errno));
  sockaddr_un address = socket_address(paths->socket);
  // A later start that connects before listen() is refused and tries again in hand_over().
  if (bind(listening.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listening.get(), 8) != 0) {
    return std::unexpected(os_error("cannot listen on", paths->socket, errno));
  }
  listener_ = std::make_unique<Listener>();
  listener_->socket_path = paths->socket;
  listener_->handler = std::move(handler);
  listener_->fd = std::move(listening);
  listener_->source.reset(g_unix_fd_add(listener_->fd.get(), G_IO_IN, Listener::on_accept, listener_.get()));
  // Until this move, an early return closes the local descriptor and so gives the lock up.
  lock_fd_ = std::move(lock);
  return Role::kPrimary;
}

}  // namespace qv::linux_shell
