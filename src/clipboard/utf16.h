// UTF-8 <-> UTF-16 for clipboard text. Ill-formed input never fails: each bad
// sequence becomes U+FFFD, as the system converters do.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);

// UTF-16 little-endian bytes (an odd last byte is ignored) up to the first NUL
// unit, as UTF-8.
std::string utf16le_to_utf8_until_nul(std::span<const std::byte> bytes);

// The text as UTF-16 little-endian bytes ending in a NUL unit, the clipboard's
// text block, made in one allocation of the right size.
std::vector<std::byte> utf8_to_utf16le_bytes_with_nul(std::string_view utf8);

// The units as UTF-16 little-endian bytes, the clipboard's text block.
std::vector<std::byte> utf16le_bytes(std::u16string_view units);

}  // namespace qv
