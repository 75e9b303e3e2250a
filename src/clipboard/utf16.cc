#include "clipboard/utf16.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace qv {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one scalar value at text[i], advancing i past it (or past the one bad
// byte that starts an ill-formed sequence).
char32_t decode_utf8(std::string_view text, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  std::size_t length;
  char32_t value;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + length > text.size()) {
    ++i;
    return kReplacement;
  }
  for (std::size_t k = 1; k < length; ++k) {
    unsigned char c = byte(i + k);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    value = (value << 6) | (c & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += length;
  return value;
}

// Writes c as UTF-8 at p and returns the position after it.
char* put_utf8(char* p, char32_t c) {
  if (c < 0x80) {
    *p++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *p++ = static_cast<char>(0xC0 | (c >> 6));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (c >> 12));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (c >> 18));
    *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return p;
}

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Texts are mostly ASCII: eight such bytes are recognised with one test.
bool eight_ascii_bytes(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof(word));
  return (word & 0x8080808080808080ULL) == 0;
}

// Walks the units given by `unit(i)` (i < count) as scalar values, each bad
// surrogate as U+FFFD, calling `ascii4` for four ASCII units in a row and
// `put(c)` for any other value.
template <typename Unit, typename Ascii4, typename Put>
void for_each_utf16_scalar(std::size_t count, Unit unit, Ascii4 ascii4, Put put) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 4 <= count && (unit(i) | unit(i + 1) | unit(i + 2) | unit(i + 3)) < 0x80) {
      ascii4(i);
      i += 3;
      continue;
    }
    char16_t u = unit(i);
    if (u < 0x80) {
      put(u);
    } else if (is_high_surrogate(u) && i + 1 < count && is_low_surrogate(unit(i + 1))) {
      put(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (static_cast<char32_t>(unit(i + 1)) - 0xDC00));
      ++i;
    } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
      put(kReplacement);
    } else {
      put(u);
    }
  }
}

std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// The units as UTF-8, in a string of exactly the right size: a big text is
// measured first rather than written into room for three bytes a unit.
template <typename Unit>
std::string units_to_utf8(std::size_t count, Unit unit) {
  std::size_t size = 0;
  for_each_utf16_scalar(count, unit, [&](std::size_t) { size += 4; }, [&](char32_t c) { size += utf8_length(c); });
  std::string out;
  out.resize_and_overwrite(size, [&](char* begin, std::size_t) {
    char* p = begin;
    for_each_utf16_scalar(
        count, unit,
        [&](std::size_t i) {
          for (std::size_t k = 0; k < 4; ++k) *p++ = static_cast<char>(unit(i + k));
        },
        [&](char32_t c) { p = put_utf8(p, c); });
    return size;
  });
  return out;
}

// Calls put(u) for each UTF-16 unit of the UTF-8 text, bad sequences as U+FFFD.
template <typename Put>
void for_each_utf16_unit(std::string_view utf8, Put put) {
  const char* text = utf8.data();
  for (std::size_t i = 0; i < utf8.size();) {
    if (i + 8 <= utf8.size() && eight_ascii_bytes(text + i)) {
      for (int k = 0; k < 8; ++k) put(static_cast<char16_t>(text[i + k]));
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      put(static_cast<char16_t>(text[i++]));
      continue;
    }
    char32_t c = decode_utf8(utf8, i);
    if (c >= 0x10000) {
      c -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (c >> 10)));
      put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      put(static_cast<char16_t>(c));
    }
  }
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view units) {
  return units_to_utf8(units.size(), [&](std::size_t i) { return units[i]; });
}

std::u16string utf8_to_utf16(std::string_view utf8) {
  std::u16string out;
  // Never more units than bytes.
  out.resize_and_overwrite(utf8.size(), [&](char16_t* begin, std::size_t) {
    char16_t* p = begin;
    for_each_utf16_unit(utf8, [&](char16_t u) { *p++ = u; });
    return static_cast<std::size_t>(p - begin);
  });
  return out;
}

std::vector<std::byte> utf8_to_utf16le_bytes_with_nul(std::string_view utf8) {
  std::size_t units = 1;
  for_each_utf16_unit(utf8, [&](char16_t) { ++units; });
  std::vector<std::byte> bytes(units * 2);  // the last unit stays the NUL
  std::byte* p = bytes.data();
  for_each_utf16_unit(utf8, [&](char16_t u) {
    *p++ = static_cast<std::byte>(u & 0xFF);
    *p++ = static_cast<std::byte>(u >> 8);
  });
  return bytes;
}

std::vector<std::byte> utf16le_bytes(std::u16string_view units) {
  std::vector<std::byte> bytes(units.size() * 2);
  if (bytes.empty()) return bytes;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes.data(), units.data(), bytes.size());
  } else {
    for (std::size_t i = 0; i < units.size(); ++i) {
      bytes[2 * i] = static_cast<std::byte>(units[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<std::byte>(units[i] >> 8);
    }
  }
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
  return units_to_utf8(count, unit);
}

}  // namespace qv
