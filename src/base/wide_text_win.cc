#include "base/wide_text.h"

#include "base/utf.h"

namespace qv {

// The program's own codec rather than the system's converters, so a bad text
// gets the same replacement characters here as on every other path.
std::wstring to_wide(std::string_view text) {
  std::wstring wide;
  wide.resize_and_overwrite(text.size(), [&](wchar_t* begin, std::size_t) {
    wchar_t* p = begin;
    for_each_utf16_unit(text, [&](char16_t u) { *p++ = static_cast<wchar_t>(u); });
    return static_cast<std::size_t>(p - begin);
  });
  return wide;
}

std::string to_utf8(std::wstring_view text) {
  return utf16_to_utf8(text.size(), [&](std::size_t i) { return static_cast<char16_t>(text[i]); });
}

}  // namespace qv
