// A path as UTF-8 text, the form SQLite, the log and the page take, whatever
// the standard library's narrow encoding for paths is on that system (with
// some Windows libraries it is the ANSI code page, which cannot hold every
// folder name, C:\Users\Zoë 数据).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/utf.h"

namespace qv {

// The overloads the two functions below pick by the system's path type.
namespace base_internal {
// Windows names are UTF-16 that need not be well formed; other systems' are bytes.
inline std::u16string_view units(const std::wstring& native) {
  return {reinterpret_cast<const char16_t*>(native.data()), native.size()};
}
inline std::string text(const std::string& native) { return native; }
inline std::string text(const std::wstring& native) { return utf16_to_utf8(units(native)); }
inline bool exact(const std::string&) { return true; }
inline bool exact(const std::wstring& native) { return is_valid_utf16(units(native)); }
}  // namespace base_internal

// Never throws: a lone surrogate in a Windows name shows as U+FFFD.
inline std::string path_text(const std::filesystem::path& path) { return base_internal::text(path.native()); }

// False when path_text cannot name the path exactly (a Windows name with a
// lone surrogate): opening it by that text would open another file.
inline bool path_has_exact_text(const std::filesystem::path& path) { return base_internal::exact(path.native()); }

}  // namespace qv
