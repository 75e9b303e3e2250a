// Holds an fcntl write lock on a file, the kind apt and dpkg take, and tells
// when another process has tried it: apt opens the lock file, is refused and
// closes it again. It lets go when its standard input ends, so the test that
// starts it decides when, and a test that dies lets go with it.
// Usage: fcntl_lock_holder FILE   prints "held" once the lock is taken, then
//                                 "tried" after the first other attempt
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/unique_fd.h"

namespace {

int fail(const char* what, const char* file) {
  std::fprintf(stderr, "fcntl_lock_holder: %s %s: %s\n", what, file, std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const char* path = argv[1];
  const qv::UniqueFd file(open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0640));
  if (!file) return fail("cannot open", path);
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(file.get(), F_SETLK, &lock) != 0) return fail("cannot lock", path);
  // This process keeps its own descriptor open, so every close seen is another's.
  const qv::UniqueFd watch(inotify_init1(IN_CLOEXEC));
  if (!watch || inotify_add_watch(watch.get(), path, IN_CLOSE) < 0) return fail("cannot watch", path);
  std::puts("held");
  std::fflush(stdout);

  std::array<pollfd, 2> waiting{{{STDIN_FILENO, POLLIN, 0}, {watch.get(), POLLIN, 0}}};
  for (;;) {
    if (poll(waiting.data(), waiting.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return fail("cannot wait on", path);
    }
    if (waiting[1].revents != 0) {
      alignas(inotify_event) std::array<char, 4096> events{};
      if (read(watch.get(), events.data(), events.size()) > 0 && waiting[1].fd >= 0) {
        std::puts("tried");
        std::fflush(stdout);
        waiting[1].fd = -1;  // told once; poll skips it from now on
      }
    }
    if (waiting[0].revents != 0) {
      char byte = 0;
      const ssize_t got = read(STDIN_FILENO, &byte, 1);
      if (got == 0 || (got < 0 && errno != EINTR)) return 0;
    }
  }
}
