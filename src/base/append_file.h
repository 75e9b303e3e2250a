// Appends bytes to the end of a file, creating it when it is missing (readable
// by its owner only), in one open-write-close. Each system's own append
// primitive keeps a write at the end of the file even when another process
// appends to it too.
//
//   append_to_file(folder / "quorvik.log", "a line\r\n");   // false: nothing or part written
#pragma once

#include <filesystem>
#include <string_view>

namespace qv {

[[nodiscard]] bool append_to_file(const std::filesystem::path& file, std::string_view data);

}  // namespace qv
