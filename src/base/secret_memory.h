// File: base/secret_memory.h
//
// Overwrites the program's own copies of a secret (the OpenAI key: an encoded
// blob, a header value, the page's message that carried it) before their
// memory goes back to the allocator, so the secret does not linger in freed
// heap.
//
// Example:
//   {
//     const ZeroFreedBlocks zeroed;   // a reader's outgrown buffers hold pieces of the key
//     Json message = read_json(text);
//     ...
//   }
#pragma once

#include <string.h>  // explicit_bzero

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/json.h"

namespace qv {

// Zeroes every byte, with stores the compiler may not drop as dead.
inline void wipe_bytes(std::span<std::byte> bytes) {
#if defined(_WIN32)
  // mingw has no explicit_bzero; volatile stores are not dropped either.
  volatile std::byte* p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = std::byte{0};
#else
  explicit_bzero(bytes.data(), bytes.size());
#endif
}

#if defined(__linux__)
// The lowest address of the calling thread's stack that may be written, or 0
// when the thread's bounds cannot be had: how far down the thread-traces wipe
// may zero (platform/linux/thread_traces.h).
std::uintptr_t lowest_stack_address();
#endif

// While one lives on a thread, every block that thread frees through the sized
// operator delete (what std::allocator frees with: a string's or a vector's
// buffer, outgrown or destroyed) is zeroed first: for code that copies a
// secret into buffers out of our reach, such as a JSON reader's token
// buffers. Guards nest. Blocks freed without their size, and other threads'
// blocks, are not zeroed.
class ZeroFreedBlocks {
 public:
  ZeroFreedBlocks();
  ~ZeroFreedBlocks();
  ZeroFreedBlocks(const ZeroFreedBlocks&) = delete;
  ZeroFreedBlocks& operator=(const ZeroFreedBlocks&) = delete;
};

// The whole buffer, also what lies past the end of a shortened text.
inline void wipe(std::string& text) {
  text.resize(text.capacity());
  wipe_bytes(std::as_writable_bytes(std::span<char>(text.data(), text.size())));
  text.clear();
}

inline void wipe(std::vector<std::byte>& bytes) {
  wipe_bytes(bytes);
  bytes.clear();
}

// Every string value of a JSON value, at any depth; the member names (chosen by
// the page, never secret) stay. A work list, not recursion: the page decides
// how deep its message nests.
inline void wipe_strings(Json& value) {
  std::vector<Json*> pending{&value};
  while (!pending.empty()) {
    Json& at = *pending.back();
    pending.pop_back();
    if (at.is_string()) {
      wipe(at.get_ref<std::string&>());
    } else if (at.is_object()) {
      for (auto& member : at.get_ref<Json::object_t&>()) pending.push_back(&member.second);
    } else if (at.is_array()) {
      for (Json& element : at.get_ref<Json::array_t&>()) pending.push_back(&element);
    }
  }
}

}  // namespace qv
