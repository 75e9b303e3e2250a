#pragma once

// UTF-8 <-> UTF-16 for the Windows API's wide strings (Windows builds only).

#include <string>
#include <string_view>

namespace qv {

// Each ill-formed part becomes U+FFFD, as in base/utf.h.
std::wstring to_wide(std::string_view text);
// Each unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view text);

}  // namespace qv
