// Files built into the program: the page's assets, each a brotli stream, and
// the program icon's 16 x 16 RGBA image. The data is generated at build time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qv {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-<hash>.js", ...
  std::span<const std::uint8_t> brotli;
  std::size_t size;  // After decompression.
};

std::span<const EmbeddedAsset> embedded_page_assets();
std::span<const std::uint8_t> embedded_icon_16();

}  // namespace qv
