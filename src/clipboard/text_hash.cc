/*
 * Computes a 64-bit SipHash of a text over a state of four words. Input goes in as 8-byte words,
 * and an 8-byte tail holds what does not yet fill one, so a word may span several calls. finish
 * must come last and only once, because it alters the state.
 */
#include "clipboard/text_hash.h"

#include <bit>
#include <cstring>
#include <span>

namespace qv {
namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// memcpy allows an unaligned address, and the swap gives the same hash on either byte order.
std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t m;
  std::memcpy(&m, p, sizeof(m));
  if constexpr (std::endian::native == std::endian::big) m = std::byteswap(m);
  return m;
}

// Feeds whole 8-byte words as they fill; `finish` adds the length byte.
class SipHasher13 {
 public:
  SipHasher13(std::uint64_t k0, std::uint64_t k1)
      : s_{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
           k1 ^ 0x7465646279746573ULL} {}

  void write(std::span<const unsigned char> data) {
    std::size_t i = 0;
    if (tail_size_ > 0) {
      while (tail_size_ < 8 && i < data.size()) tail_[tail_size_++] = data[i++];
      if (tail_size_ < 8) {
        length_ += data.size();
        return;
      }
      s_.compress(load_le64(tail_));
      tail_size_ = 0;
    }
    // The state works in a local copy: the text's bytes might alias the
    // members as far as the compiler knows, which kept it in memory (2.5x slower).
    SipState s = s_;
    const unsigned char* p = data.data();
    // With 3 bytes in the tail and 20 new ones, 5 complete the first word, so i is 5, words_end is
    // 13 and 7 bytes go to the tail.
    const std::size_t words_end = i + (data.size() - i) / 8 * 8;
    for (; i < words_end; i += 8) s.compress(load_le64(p + i));
    s_ = s;
    while (i < data.size()) tail_[tail_size_++] = data[i++];
    length_ += data.size();
  }

  void write_byte(unsigned char byte) {
    tail_[tail_size_++] = byte;
    ++length_;
    if (tail_size_ == 8) {
      s_.compress(load_le64(tail_));
      tail_size_ = 0;
    }
  }

  // The tail holds at most 7 bytes here, as both writers empty it at 8, so the top byte is free
  // for the length modulo 256. For "abc" plus the 0xFF byte the length is 4 and the last word is
  // 0x04000000FF636261.
  std::uint64_t finish() {
    std::uint64_t last = static_cast<std::uint64_t>(length_ & 0xFF) << 56;
    for (std::size_t k = 0; k < tail_size_; ++k) last |= static_cast<std::uint64_t>(tail_[k]) << (8 * k);
    s_.compress(last);
    s_.v2 ^= 0xFF;
    s_.round();
    s_.round();
    s_.round();
    return s_.v0 ^ s_.v1 ^ s_.v2 ^ s_.v3;
  }

 private:
  SipState s_;
  unsigned char tail_[8] = {};
  std::size_t tail_size_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace

std::uint64_t text_hash(std::string_view text) {
  SipHasher13 hasher{0, 0};
  hasher.write({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
  hasher.write_byte(0xFF);
  return hasher.finish();
}

}  // namespace qv
