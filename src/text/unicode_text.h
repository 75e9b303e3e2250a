// Character-level rules that several components share: the Unicode White_Space set,
// trimming and the letter and number tests.
//
// Texts are UTF-8, decoded by base/utf.h. Every function here is total: an ill-formed
// part is never an error, it decodes as kIllFormed (one per maximal ill-formed
// subpart), which is neither a letter nor white space, so its bytes are kept wherever
// text is copied.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/utf.h"

namespace qv::text {

// The 25 code points with the White_Space property.
bool is_white_space(char32_t c);

// Byte length of the White_Space character that starts at `pos`, or 0 when the
// character there is not white space (or pos is at the end).
std::size_t white_space_length_at(std::string_view text, std::size_t pos);

// Byte length of the White_Space character that ends just before `end`, or 0.
std::size_t white_space_length_before(std::string_view text, std::size_t end);

std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

// True when the text is empty or holds only White_Space characters.
bool is_blank(std::string_view text);

// Number of scalar values (an ill-formed part counts as one, as the U+FFFD it
// shows as), counted only up to `limit + 1`: callers compare the
// result with `limit`, so a huge text is not scanned to its end.
std::size_t count_code_points_up_to(std::string_view text, std::size_t limit);

// Unicode Alphabetic property.
bool is_letter(char32_t c);
// Alphabetic, or General_Category Nd, Nl or No.
bool is_alphanumeric(char32_t c);

}  // namespace qv::text
