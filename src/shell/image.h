// A small straight-alpha RGBA image, as icons are carried in the program.
#pragma once

#include <cstdint>
#include <span>

namespace qv {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> pixels;  // width * height * 4 bytes, rows from the top.
};

}  // namespace qv
