#include <pthread.h>
#include <unistd.h>

#include "base/secret_memory.h"

namespace qv {

namespace {

// The kernel grows the main thread's stack only while it stays this many
// pages (its default stack_guard_gap) above the mapping below it.
constexpr std::size_t kMainStackGapPages = 256;

}  // namespace

// A thread's stack, as pthread_getattr_np tells it, excludes its guard page.
// The main thread's reaches down by the stack's size limit, but no further
// than the mapping below it, and the kernel keeps the stack a gap away from
// that mapping.
std::uintptr_t lowest_stack_address() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  void* low = nullptr;
  std::size_t size = 0;
  const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
  pthread_attr_destroy(&attributes);
  if (!known) return 0;
  const auto bottom = reinterpret_cast<std::uintptr_t>(low);
  if (gettid() != getpid()) return bottom;
  return bottom + kMainStackGapPages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace qv
