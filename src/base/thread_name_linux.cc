#include "base/thread_name.h"

#include <pthread.h>

#include <string>

namespace qv {
namespace {

constexpr std::size_t kLinuxThreadNameBytes = 15;

// The longest prefix of `name` within `max_bytes` that ends on a character boundary.
std::string_view truncate_thread_name(std::string_view name, std::size_t max_bytes) {
  if (name.size() <= max_bytes) return name;
  std::size_t end = max_bytes;
  // Step back over continuation bytes so the cut never lands inside a character.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

}  // namespace

void set_current_thread_name(std::string_view name) {
  std::string cut{truncate_thread_name(name, kLinuxThreadNameBytes)};
  pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace qv
