// A path as UTF-8 text, the form SQLite, the log and the page take, whatever
// the standard library's narrow encoding for paths is on that system (with
// some Windows libraries it is the ANSI code page, which cannot hold every
// folder name, C:\Users\Zoë 数据).
#pragma once

#include <filesystem>
#include <string>

namespace qv {

inline std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

}  // namespace qv
