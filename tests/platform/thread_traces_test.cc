// The thread-traces wipe zeroes the dead stack below its caller and nothing
// outside the calling thread's stack: on a thread whose stack is smaller than
// the depth it wipes, and on the main thread, whose stack's bounds the C
// library tells from the size limit.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/linux/thread_traces.h"

namespace qv::linux_shell {
namespace {

constexpr std::uint64_t kTrace = 0x7ace'7ace'7ace'7aceu;
constexpr std::byte kSentinel{0xA5};

// Where the last fill_dead_stack put its traces.
struct Traces {
  std::uintptr_t start = 0;
  std::size_t size = 0;
};
Traces traces;

// Stands in for a call that went deep and left the key on the stack: a frame
// next to the wipe's, filled with a mark, except its top, where the two
// frames' layouts may differ. Not instrumented, so the sanitizers keep the
// frame on the real stack.
[[gnu::noinline, gnu::no_sanitize_address]] void fill_dead_stack() {
  constexpr std::size_t kWords = 3 * 1024;  // 24 KiB
  constexpr std::size_t kTop = 32;          // words left unmarked
  volatile std::uint64_t area[kWords];
  for (std::size_t i = 0; i + kTop < kWords; ++i) area[i] = kTrace;
  traces = {reinterpret_cast<std::uintptr_t>(&area[0]), (kWords - kTop) * sizeof(std::uint64_t)};
}

// The calls side by side, as an adapter's scope and its wipe are.
[[gnu::noinline]] void leave_traces_and_wipe() {
  fill_dead_stack();
  wipe_thread_traces();
}

// How many of the traces' words still hold the mark; read through
// /proc/self/mem, as the traces lie in the dead stack.
std::size_t marks_left(const Traces& where) {
  std::vector<std::uint64_t> words(where.size / sizeof(std::uint64_t));
  const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  const ssize_t got = pread(mem, words.data(), where.size, static_cast<off_t>(where.start));
  close(mem);
  EXPECT_EQ(got, static_cast<ssize_t>(where.size));
  return static_cast<std::size_t>(std::count(words.begin(), words.end(), kTrace));
}

TEST(ThreadTracesTest, WipesTheDeadStackOfASmallStackAndNothingBelowIt) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's thread-local memory (near 1 MiB) lies at the top of every thread's stack";
#endif
  // The thread's stack is memory of ours, with more below it than the wipe
  // ever reaches, all of it marked: what is written below the stack shows.
  constexpr std::size_t kStack = 48 * 1024;
  constexpr std::size_t kBelow = 2 * kDeadStackBytes;
  auto* memory = static_cast<std::byte*>(
      mmap(nullptr, kBelow + kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(memory, MAP_FAILED);
  std::memset(memory, static_cast<int>(kSentinel), kBelow + kStack);

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstack(&attributes, memory + kBelow, kStack);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void*) -> void* {
                  leave_traces_and_wipe();
                  return nullptr;
                },
                nullptr),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);

  const std::span<const std::byte> below(memory, kBelow);
  const auto written = std::find_if(below.begin(), below.end(), [](std::byte b) { return b != kSentinel; });
  EXPECT_EQ(written, below.end()) << "the wipe wrote " << below.end() - written << " bytes below the thread's stack";
  ASSERT_GE(traces.start, reinterpret_cast<std::uintptr_t>(memory + kBelow));
  EXPECT_EQ(marks_left(traces), 0u) << "of " << traces.size / sizeof(std::uint64_t) << " words of traces";
  munmap(memory, kBelow + kStack);
}

TEST(ThreadTracesTest, WipesTheDeadStackOfTheMainThread) {
  ASSERT_EQ(gettid(), getpid()) << "the test must run on the main thread";
  leave_traces_and_wipe();
  EXPECT_EQ(marks_left(traces), 0u) << "of " << traces.size / sizeof(std::uint64_t) << " words of traces";
}

}  // namespace
}  // namespace qv::linux_shell
