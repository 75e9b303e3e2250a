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

}  // namespace

std::string utf16_to_utf8(std::u16string_view units) {
  const std::size_t count = units.size();
  std::string out;
  // A unit takes at most 3 bytes (a pair of units takes 4); the rest is cut off.
  out.resize_and_overwrite(count * 3, [&](char* begin, std::size_t) {
    char* p = begin;
    for (std::size_t i = 0; i < count; ++i) {
      if (i + 4 <= count && (units[i] | units[i + 1] | units[i + 2] | units[i + 3]) < 0x80) {
        for (int k = 0; k < 4; ++k) *p++ = static_cast<char>(units[i + k]);
        i += 3;
        continue;
      }
      char16_t u = units[i];
      if (u < 0x80) {
        *p++ = static_cast<char>(u);
      } else if (is_high_surrogate(u) && i + 1 < count && is_low_surrogate(units[i + 1])) {
        char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                     (static_cast<char32_t>(units[i + 1]) - 0xDC00);
        p = put_utf8(p, c);
        ++i;
      } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
        p = put_utf8(p, kReplacement);
      } else {
        p = put_utf8(p, u);
      }
    }
    return static_cast<std::size_t>(p - begin);
  });
  return out;
}

std::u16string utf8_to_utf16(std::string_view utf8) {
  std::u16string out;
  // Never more units than bytes.
  out.resize_and_overwrite(utf8.size(), [&](char16_t* begin, std::size_t) {
    char16_t* p = begin;
    const char* text = utf8.data();
    for (std::size_t i = 0; i < utf8.size();) {
      if (i + 8 <= utf8.size() && eight_ascii_bytes(text + i)) {
        for (int k = 0; k < 8; ++k) *p++ = static_cast<char16_t>(text[i + k]);
        i += 8;
        continue;
      }
      if (static_cast<unsigned char>(text[i]) < 0x80) {
        *p++ = static_cast<char16_t>(text[i++]);
        continue;
      }
      char32_t c = decode_utf8(utf8, i);
      if (c >= 0x10000) {
        c -= 0x10000;
        *p++ = static_cast<char16_t>(0xD800 + (c >> 10));
        *p++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
      } else {
        *p++ = static_cast<char16_t>(c);
      }
    }
    return static_cast<std::size_t>(p - begin);
  });
  return out;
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
  std::u16string units(bytes.size() / 2, u'\0');
  if (units.empty()) return {};
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
  } else {
    for (std::size_t k = 0; k < units.size(); ++k) {
      units[k] = static_cast<char16_t>(std::to_integer<std::uint16_t>(bytes[2 * k]) |
                                       (std::to_integer<std::uint16_t>(bytes[2 * k + 1]) << 8));
    }
  }
  return utf16_to_utf8(std::u16string_view{units}.substr(0, units.find(u'\0')));
}

}  // namespace qv
