#include "base/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"

namespace qv {

bool append_to_file(const std::filesystem::path& file, std::string_view data) {
  // Close-on-exec: a program started meanwhile by another thread must not keep the file open.
  const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return false;
  // Owner only, and a file an older run made readable by others is narrowed too.
  (void)::fchmod(fd.get(), 0600);
  bool complete = true;
  while (!data.empty()) {
    const ssize_t written = ::write(fd.get(), data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      complete = false;
      break;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return complete;
}

}  // namespace qv
