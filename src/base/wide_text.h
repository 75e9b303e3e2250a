#pragma once

// UTF-8 <-> UTF-16 for the Windows API's wide strings (Windows builds only).

#include <string>
#include <string_view>

namespace qv {

// Invalid UTF-8 becomes U+FFFD.
std::wstring to_wide(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);

}  // namespace qv
