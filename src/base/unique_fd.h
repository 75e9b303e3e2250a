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

#include "base/unique_value.h"

namespace qv {

// A failed close when the owner goes (or is reset) is ignored. Every negative
// value is no descriptor (a raw system call's -errno as much as open's -1): it
// is held as -1, so it is false and never closed.
class UniqueFd : public UniqueValue<int, Deleter<::close>, -1> {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : UniqueValue(fd < 0 ? -1 : fd) {}
  void reset(int fd = -1) { UniqueValue::reset(fd < 0 ? -1 : fd); }

  // Closes now, for a caller that must know: a failed close can be the first
  // report of a failed write. false with errno set when it failed.
  [[nodiscard]] bool close() { return ::close(release()) == 0; }
};

}  // namespace qv
