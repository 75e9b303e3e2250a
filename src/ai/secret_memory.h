// File: ai/secret_memory.h
//
// Overwrites the program's own copies of the OpenAI key (an encoded blob, a
// header value) before their memory goes back to the allocator, so the key does
// not linger in freed heap.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace qv::ai {

// Zeroes every byte; the volatile stores cannot be optimised away as dead.
inline void wipe_bytes(std::span<std::byte> bytes) {
  volatile std::byte* p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = std::byte{0};
}

inline void wipe(std::string& text) {
  wipe_bytes(std::as_writable_bytes(std::span<char>(text.data(), text.size())));
  text.clear();
}

inline void wipe(std::vector<std::byte>& bytes) {
  wipe_bytes(bytes);
  bytes.clear();
}

}  // namespace qv::ai
