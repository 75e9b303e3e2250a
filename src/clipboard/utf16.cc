#include "clipboard/utf16.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/utf.h"

namespace qv {
namespace {

// Eight ASCII bytes, none of them NUL.
bool eight_plain_ascii_bytes(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof(word));
  return ((word | (word - 0x0101010101010101ULL)) & 0x8080808080808080ULL) == 0;
}

// The text up to its first NUL from `from` on, each ill-formed part as U+FFFD;
// `units` gets its length in UTF-16 units.
std::string repaired_until_nul(std::string_view text, std::size_t from, std::size_t& units) {
  const std::size_t nul = text.find('\0', from);
  std::string out = lossy_utf8(text.substr(0, nul));
  units = utf16_length(out);
  return out;
}

}  // namespace

std::string utf8_well_formed_until_nul(std::string bytes, std::size_t& units) {
  units = 0;
  const std::size_t size = bytes.size();
  const char* text = bytes.data();
  std::size_t i = 0;
  while (i < size) {
    if (i + 8 <= size && eight_plain_ascii_bytes(text + i)) {
      i += 8;
      units += 8;
      continue;
    }
    if (text[i] == '\0') {
      bytes.resize(i);
      return bytes;
    }
    const std::size_t at = i;
    const char32_t c = decode_utf8(bytes, i);
    if (c == kIllFormed) return repaired_until_nul(bytes, at, units);
    units += utf16_length(c);
  }
  return bytes;
}

std::string latin1_to_utf8_until_nul(std::string_view bytes, std::size_t& units) {
  const std::size_t end = std::min(bytes.find('\0'), bytes.size());
  units = end;
  std::size_t size = end;
  for (std::size_t i = 0; i < end; ++i) size += static_cast<unsigned char>(bytes[i]) >> 7;
  std::string out;
  out.resize_and_overwrite(size, [&](char* begin, std::size_t) {
    char* p = begin;
    for (std::size_t i = 0; i < end; ++i) p = put_utf8(p, static_cast<unsigned char>(bytes[i]));
    return size;
  });
  return out;
}

std::vector<std::byte> utf8_to_utf16le_bytes_with_nul(std::string_view utf8) {
  std::vector<std::byte> bytes((utf16_length(utf8) + 1) * 2);  // the last unit stays the NUL
  std::byte* p = bytes.data();
  for_each_utf16_unit(utf8, [&](char16_t u) {
    *p++ = static_cast<std::byte>(u & 0xFF);
    *p++ = static_cast<std::byte>(u >> 8);
  });
  return bytes;
}

std::string utf16le_to_utf8_until_nul(std::span<const std::byte> bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t total = bytes.size() / 2;
  // Read in place, one load a unit: no copy of the block as units first.
  auto unit = [data](std::size_t k) {
    std::uint16_t u;
    std::memcpy(&u, data + 2 * k, sizeof(u));
    if constexpr (std::endian::native == std::endian::big) u = std::byteswap(u);
    return static_cast<char16_t>(u);
  };
  // Up to the first NUL unit, four units a test while there is none.
  std::size_t count = 0;
  for (; count + 4 <= total; count += 4) {
    std::uint64_t word;
    std::memcpy(&word, data + 2 * count, sizeof(word));
    if (((word - 0x0001000100010001ULL) & ~word & 0x8000800080008000ULL) != 0) break;
  }
  while (count < total && unit(count) != u'\0') ++count;
  return utf16_to_utf8(count, unit);
}

}  // namespace qv
