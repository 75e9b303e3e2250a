/*
 * Builds whole-string checks and conversions on the header's one-character decoder and encoder.
 * valid_utf8_prefix reports where bad input starts, while the conversions replace what the decoder
 * rejects. Those that write straight into a string's buffer rely on a size worked out beforehand
 * that bounds every write.
 */
#include "base/utf.h"

namespace qv {

void append_utf8(std::string& out, char32_t c) {
  char bytes[4];
  out.append(bytes, put_utf8(bytes, c));
}

std::size_t valid_utf8_prefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (i + 8 <= text.size() && eight_ascii_bytes(text.data() + i)) {
      i += 8;
      continue;
    }
    // decode_utf8 moves i even when it fails, so the start is saved: "ab" followed by a byte 0xFF
    // returns 2.
    const std::size_t at = i;
    if (decode_utf8(text, i) == kIllFormed) return at;
  }
  return text.size();
}

std::string lossy_utf8(std::string_view text) {
  const std::size_t valid = valid_utf8_prefix(text);
  if (valid == text.size()) return std::string(text);
  // Measured first, so a big text is written once, into a string of the right size.
  std::size_t size = valid;
  for (std::size_t i = valid; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = decode_utf8(text, i);
    // A replacement takes three bytes however long the bad part was: 'a', 0xFF, 'b' measures 1 + 3
    // + 1 = 5.
    size += c == kIllFormed ? utf8_length(kReplacementCharacter) : i - at;
  }
  std::string out;
  out.resize_and_overwrite(size, [&](char* begin, std::size_t) {
    std::memcpy(begin, text.data(), valid);
    char* p = begin + valid;
    // Must take the same steps as the measuring loop, since the buffer holds exactly `size`
    // characters.
    for (std::size_t i = valid; i < text.size();) {
      const std::size_t at = i;
      if (decode_utf8(text, i) == kIllFormed) {
        p = put_utf8(p, kReplacementCharacter);
      } else {
        std::memcpy(p, text.data() + at, i - at);
        p += i - at;
      }
    }
    return size;
  });
  return out;
}

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for_each_utf16_unit(utf8, [&](char16_t) { ++units; });
  return units;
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

std::string utf16_to_utf8(std::u16string_view units) {
  return utf16_to_utf8(units.size(), [&](std::size_t i) { return units[i]; });
}

}  // namespace qv
