// File: platform/linux/thread_traces.h
//
// Wipes what a call that carried the OpenAI key leaves behind on its thread
// outside the buffers it frees: the vector registers and the dead stack below
// the caller, no further down than the thread's own stack goes.
//
// The C library's vector string functions (memcpy, strlen, strcasecmp) and the
// TLS cipher move the request through the SIMD registers, and pieces of it stay
// there after the call returns. The first call of a lazily bound function on
// the thread then stores the whole register file on the stack (the dynamic
// linker's trampoline does, with XSAVE), and so does a signal frame; that copy
// of the request, Authorization header included, stays in the thread's stack
// until something happens to overwrite it.
//
// Example:
//   std::expected<HttpAnswer, HttpFailure> CurlHttp::exchange(const HttpRequest& request) {
//     const ThreadTracesWipe wiped;  // first, so it runs after every other destructor
//     ...
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/secret_memory.h"

namespace qv::linux_shell {

// Deeper than curl, OpenSSL and libsecret go below the adapter's own frame,
// a TLS handshake included.
inline constexpr std::size_t kDeadStackBytes = 64 * 1024;

// Out of line, so that its frame lies where the frames of the calls the caller
// made lay. It zeroes what lies below it, kDeadStackBytes deep but never
// below `lowest` (0: nothing is known, nothing is zeroed): a thread's stack
// may be smaller than that, and below it lies other memory. The vector
// registers are zeroed before it runs, so a lazily bound call in here stores
// only zeros. Not instrumented: AddressSanitizer's redzones around the area
// would move it away from the frame, leaving the top of the dead stack as it was.
[[gnu::noinline, gnu::no_sanitize_address]] inline void wipe_dead_stack(std::uintptr_t lowest) {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  // Room below the zeroed area for the calls this makes: the dynamic linker
  // stores the whole register file there on a first call.
  constexpr std::uintptr_t kRoom = 8 * 1024;
  if (lowest == 0 || here < lowest + kRoom) return;
  const std::size_t size = std::min<std::uintptr_t>(kDeadStackBytes, here - lowest - kRoom);
  wipe_bytes({static_cast<std::byte*>(__builtin_alloca(size)), size});
}

#if defined(__x86_64__)
// VZEROALL clears all of zmm0-15 too; zmm16-31 exist with AVX-512 only, and the
// C library's EVEX string functions use exactly those.
[[gnu::target("avx512f"), gnu::noinline]] inline void zero_avx512_registers() {
  asm volatile(
      "vzeroall\n\t"
      "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
      "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
      "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
      "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
      "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
      "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
      "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
      "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31"
      :
      :
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
        "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24",
        "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}

[[gnu::target("avx"), gnu::noinline]] inline void zero_avx_registers() {
  asm volatile("vzeroall"
               :
               :
               : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
                 "xmm12", "xmm13", "xmm14", "xmm15");
}

[[gnu::noinline]] inline void zero_sse_registers() {
  asm volatile(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
      "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
      "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
      "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15"
      :
      :
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
        "xmm13", "xmm14", "xmm15");
}
#endif

// Every vector register of the calling thread, as wide as this processor has
// them. Other processors keep theirs: nothing here knows their registers.
inline void zero_vector_registers() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx512f")) {
    zero_avx512_registers();
  } else if (__builtin_cpu_supports("avx")) {
    zero_avx_registers();
  } else {
    zero_sse_registers();
  }
#endif
}

// The stack's bounds before the registers: what finding them stores lies in
// the dead stack, wiped after. The registers before the stack: nothing after
// that can store them again. A thread's bounds never change, so each thread
// asks once.
inline void wipe_thread_traces() {
  thread_local const std::uintptr_t lowest = lowest_stack_address();
  zero_vector_registers();
  wipe_dead_stack(lowest);
}

// Wipes the thread's traces when the scope that carried the key ends.
class ThreadTracesWipe {
 public:
  ThreadTracesWipe() = default;
  ~ThreadTracesWipe() { wipe_thread_traces(); }
  ThreadTracesWipe(const ThreadTracesWipe&) = delete;
  ThreadTracesWipe& operator=(const ThreadTracesWipe&) = delete;
};

}  // namespace qv::linux_shell
