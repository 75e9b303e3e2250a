// The clipboard's text block (UTF-16 little-endian, closed by a NUL unit) to and
// from UTF-8. Ill-formed input never fails: each ill-formed part becomes U+FFFD,
// by the rule of base/utf.h.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// UTF-16 little-endian bytes (an odd last byte is ignored) up to the first NUL
// unit, as UTF-8.
std::string utf16le_to_utf8_until_nul(std::span<const std::byte> bytes);

// What a trip through the clipboard's UTF-16 block makes of UTF-8 bytes (or
// Latin-1 ones), without the block: the text up to its first NUL, each
// ill-formed part as U+FFFD. `units` gets the result's length in UTF-16
// units. Well-formed UTF-8, the usual case, is handed back as it came.
std::string utf8_well_formed_until_nul(std::string bytes, std::size_t& units);
std::string latin1_to_utf8_until_nul(std::string_view bytes, std::size_t& units);

// The text as UTF-16 little-endian bytes ending in a NUL unit, the clipboard's
// text block, made in one allocation of the right size.
std::vector<std::byte> utf8_to_utf16le_bytes_with_nul(std::string_view utf8);

}  // namespace qv
