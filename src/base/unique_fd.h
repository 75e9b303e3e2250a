// File: base/unique_fd.h
//
// A POSIX file descriptor that closes itself: one owner, movable, never
// copied. Every descriptor the program opens lives in one from the moment the
// call returns, so an early return or an exception cannot leak it.
//
// Example:
//   UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd) return std::unexpected(errno);
//   read(fd.get(), buffer, size);
//   int raw = fd.release();   // hands the descriptor on; fd no longer closes it
#pragma once

#include <unistd.h>

#include <utility>

namespace qv {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }

  // Closes the descriptor held (a failure is ignored) and holds `fd` instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

  // Closes now, for a caller that must know: a failed close can be the first
  // report of a failed write. false with errno set when it failed.
  [[nodiscard]] bool close() { return ::close(release()) == 0; }

 private:
  int fd_ = -1;
};

}  // namespace qv
