#include "base/secret_memory.h"

#include <new>

namespace qv {
namespace {

// Constant-initialised: the sized operator delete reads it on every thread,
// also before and after anything of ours runs there.
constinit thread_local int zeroing_scopes = 0;

}  // namespace

ZeroFreedBlocks::ZeroFreedBlocks() { ++zeroing_scopes; }

ZeroFreedBlocks::~ZeroFreedBlocks() { --zeroing_scopes; }

}  // namespace qv

// Replaces the C++ library's own, which only forgets the size. Defined in the
// file that defines ZeroFreedBlocks, so every program that uses the guard
// links it. The unsized one stays the library's (or a sanitizer's), and so
// does operator new: the block goes back to whoever gave it.
#pragma GCC diagnostic ignored "-Wsized-deallocation"
void operator delete(void* block, std::size_t size) noexcept {
  if (block != nullptr && qv::zeroing_scopes > 0) qv::wipe_bytes({static_cast<std::byte*>(block), size});
  ::operator delete(block);
}
