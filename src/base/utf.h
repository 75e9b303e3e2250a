// UTF-8 and UTF-16, both ways: the one decoder behind every text conversion.
//
// Decoding is strict, one step at a time: an ill-formed part comes back as
// kIllFormed. In UTF-8 that part is a maximal ill-formed subpart (a lead byte
// with the continuation bytes that could still have completed it, or else one
// byte); in UTF-16 it is one lone or misplaced surrogate. The lossy conversions
// put U+FFFD for each such part, the rule browsers and the Unicode standard
// recommend, so a bad text shows the same replacement characters in the log,
// the history and the panel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qv {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;
// Never a code point: what the decoders return for an ill-formed part.
inline constexpr char32_t kIllFormed = 0xFFFFFFFF;

// A byte of the form 10xxxxxx, which never starts a character.
constexpr bool is_utf8_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
constexpr bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The value of one hexadecimal digit (either case), or -1: for the four digits
// of a JSON "\uXXXX" escape, which writes one UTF-16 unit.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the scalar value that starts at text[pos] and moves pos behind it.
// An ill-formed part (overlong forms, encoded surrogates, values above U+10FFFF,
// stray or cut-short sequences) yields kIllFormed, pos moved behind its maximal
// ill-formed subpart. Precondition: pos < text.size().
constexpr char32_t decode_utf8(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  // The second byte's allowed range rules out overlong forms, surrogates and
  // values above U+10FFFF in one test.
  std::size_t length = 0;
  char32_t value = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    ++pos;
    return kIllFormed;
  }
  const std::size_t end = pos + length;
  std::size_t i = pos + 1;
  for (; i < end && i < text.size(); ++i) {
    const unsigned char b = byte(i);
    if (b < low || b > high) break;
    value = (value << 6) | (b & 0x3F);
    low = 0x80, high = 0xBF;
  }
  pos = i;
  return i == end ? value : kIllFormed;
}

// Decodes the scalar value that starts at unit_at(pos), pos < count, and moves
// pos behind it; a surrogate that is not the first of a pair, or a first
// without its second, yields kIllFormed and moves pos by one unit.
template <typename UnitAt>
constexpr char32_t decode_utf16(UnitAt unit_at, std::size_t count, std::size_t& pos) {
  const auto unit = static_cast<char32_t>(unit_at(pos++));
  if (unit < 0xD800 || unit > 0xDFFF) return unit;
  if (is_high_surrogate(unit) && pos < count) {
    const auto second = static_cast<char32_t>(unit_at(pos));
    if (is_low_surrogate(second)) {
      ++pos;
      return 0x10000 + ((unit - 0xD800) << 10) + (second - 0xDC00);
    }
  }
  return kIllFormed;
}

constexpr std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }
constexpr std::size_t utf16_length(char32_t c) { return c < 0x10000 ? 1 : 2; }

// Writes a scalar value as UTF-8 at out and returns the position behind it.
constexpr char* put_utf8(char* out, char32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

void append_utf8(std::string& out, char32_t c);

// Texts are mostly ASCII: eight such bytes are recognised with one test.
inline bool eight_ascii_bytes(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof(word));
  return (word & 0x8080808080808080ULL) == 0;
}

// Length of the longest well-formed UTF-8 start of the text.
std::size_t valid_utf8_prefix(std::string_view text);
inline bool is_valid_utf8(std::string_view text) { return valid_utf8_prefix(text) == text.size(); }

// The text with each ill-formed part as U+FFFD; well-formed text comes back as it is.
std::string lossy_utf8(std::string_view text);

// Calls put(unit) for each UTF-16 unit of the UTF-8 text, an ill-formed part
// as U+FFFD. Check the text first (is_valid_utf8) where bad text must be refused.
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
    if (c == kIllFormed) {
      put(static_cast<char16_t>(kReplacementCharacter));
    } else if (c >= 0x10000) {
      c -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (c >> 10)));
      put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      put(static_cast<char16_t>(c));
    }
  }
}

// Number of UTF-16 units of the UTF-8 text, as for_each_utf16_unit makes them.
std::size_t utf16_length(std::string_view utf8);

std::u16string utf8_to_utf16(std::string_view utf8);

// Calls put(c) for each scalar value of the UTF-16 units unit_at(0 .. count-1),
// an ill-formed unit as U+FFFD, and ascii4(i) instead for four ASCII units in a
// row from i.
template <typename UnitAt, typename Ascii4, typename Put>
void for_each_utf16_scalar(std::size_t count, UnitAt unit_at, Ascii4 ascii4, Put put) {
  for (std::size_t i = 0; i < count;) {
    if (i + 4 <= count && (unit_at(i) | unit_at(i + 1) | unit_at(i + 2) | unit_at(i + 3)) < 0x80) {
      ascii4(i);
      i += 4;
      continue;
    }
    const char32_t c = decode_utf16(unit_at, count, i);
    put(c == kIllFormed ? kReplacementCharacter : c);
  }
}

// Length of the longest well-formed start of the UTF-16 units, in units.
template <typename UnitAt>
std::size_t valid_utf16_prefix(std::size_t count, UnitAt unit_at) {
  for (std::size_t i = 0; i < count;) {
    const std::size_t at = i;
    if (decode_utf16(unit_at, count, i) == kIllFormed) return at;
  }
  return count;
}

// The units unit_at(0 .. count-1) as UTF-8, an ill-formed unit as U+FFFD, in a
// string of exactly the right size: a big text is measured first rather than
// written into room for three bytes a unit.
template <typename UnitAt>
std::string utf16_to_utf8(std::size_t count, UnitAt unit_at) {
  std::size_t size = 0;
  for_each_utf16_scalar(count, unit_at, [&](std::size_t) { size += 4; }, [&](char32_t c) { size += utf8_length(c); });
  std::string out;
  out.resize_and_overwrite(size, [&](char* begin, std::size_t) {
    char* p = begin;
    for_each_utf16_scalar(
        count, unit_at,
        [&](std::size_t i) {
          for (std::size_t k = 0; k < 4; ++k) *p++ = static_cast<char>(unit_at(i + k));
        },
        [&](char32_t c) { p = put_utf8(p, c); });
    return size;
  });
  return out;
}

std::string utf16_to_utf8(std::u16string_view units);
inline bool is_valid_utf16(std::u16string_view units) {
  return valid_utf16_prefix(units.size(), [&](std::size_t i) { return units[i]; }) == units.size();
}

}  // namespace qv
