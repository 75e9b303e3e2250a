/*
 * Classifies single characters and finds white space at either end of UTF-8 text without copying
 * it. The two length functions recognise one white space character from its bytes, forwards or
 * backwards, and the trimming loops step by the length they return until it is 0. ASCII is settled
 * first throughout, so the decoder and ICU are reached only for other bytes.
 */
#include "text/unicode_text.h"

#include <unicode/uchar.h>

namespace qv::text {
namespace {

constexpr bool is_ascii_white_space(unsigned char b) { return (b >= 0x09 && b <= 0x0D) || b == 0x20; }

}  // namespace

// 6 ASCII characters, 8 single ones in the switch and the 11 from U+2000 to U+200A make up the 25.
bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The non-ASCII White_Space characters are all two or three bytes long; matching
// their exact byte forms avoids decoding on the hot paths.
std::size_t white_space_length_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char b0 = b(0);
  if (b0 < 0x80) return is_ascii_white_space(b0) ? 1 : 0;
  const std::size_t left = text.size() - pos;
  if (b0 == 0xC2) return left >= 2 && (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;
  // The three-byte members start with E1 (U+1680), E2 (U+2000 to U+205F) or E3 (U+3000); other
  // leads and cut-off sequences need no decoding.
  if (left < 3 || b0 < 0xE1 || b0 > 0xE3) return 0;
  std::size_t p = pos;
  return is_white_space(decode_utf8(text, p)) ? 3 : 0;
}

// Here b counts back from end, so b(1) is the last byte. C2 and E1 to E3 are never continuation
// bytes, so a match cannot begin inside a longer character.
std::size_t white_space_length_before(std::string_view text, std::size_t end) {
  if (end == 0) return 0;
  const auto b = [&](std::size_t back) { return static_cast<unsigned char>(text[end - back]); };
  const unsigned char last = b(1);
  if (last < 0x80) return is_ascii_white_space(last) ? 1 : 0;
  if (end >= 2 && b(2) == 0xC2 && (last == 0x85 || last == 0xA0)) return 2;
  if (end >= 3 && b(3) >= 0xE1 && b(3) <= 0xE3) {
    std::size_t p = end - 3;
    if (is_white_space(decode_utf8(text, p)) && p == end) return 3;
  }
  return 0;
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (is_ascii_white_space(static_cast<unsigned char>(text[pos]))) {
      ++pos;
    } else if (std::size_t n = white_space_length_at(text, pos)) {
      pos += n;
    } else {
      break;
    }
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    if (is_ascii_white_space(static_cast<unsigned char>(text[end - 1]))) {
      --end;
    } else if (std::size_t n = white_space_length_before(text, end)) {
      end -= n;
    } else {
      break;
    }
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

bool is_blank(std::string_view text) { return trim_start(text).empty(); }

std::size_t count_code_points_up_to(std::string_view text, std::size_t limit) {
  // Decoding, rather than counting lead bytes, makes each ill-formed part count
  // as one character, as everywhere else.
  std::size_t count = 0;
  std::size_t pos = 0;
  // Using <= lets the count reach limit + 1: ten letters with limit 3 give 4, which tells the
  // caller the text is too long.
  while (pos < text.size() && count <= limit) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
    } else {
      decode_utf8(text, pos);
    }
    ++count;
  }
  return count;
}

bool is_letter(char32_t c) {
  // Setting bit 0x20 maps 'A' (0x41) to 'a' (0x61), while '[' (0x5B) becomes 0x7B, just past 'z'.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  if (c == kIllFormed) return false;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return is_letter(c) || (c >= '0' && c <= '9');
  if (c == kIllFormed) return false;
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace qv::text
