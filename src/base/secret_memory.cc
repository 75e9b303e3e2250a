#include "base/secret_memory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <string.h>
#endif

namespace qv {

void wipe_bytes(std::span<std::byte> bytes) {
#ifdef _WIN32
  SecureZeroMemory(bytes.data(), bytes.size());
#else
  explicit_bzero(bytes.data(), bytes.size());
#endif
}

}  // namespace qv
