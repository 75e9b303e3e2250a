#include "platform/windows/icon_win.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv::win_shell {
namespace {

// The icon's width and height in pixels; 0 when there is none.
std::pair<LONG, LONG> icon_size(const OwnedIcon& icon) {
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon.get(), &info)) return {0, 0};
  BITMAP bitmap{};
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return {bitmap.bmWidth, bitmap.bmHeight};
}

TEST(Win32IconTest, TheProgramIconComesFromTheExecutablesIconGroupAtEachSize) {
  for (int size : {16, 32, 48}) {
    EXPECT_EQ(icon_size(program_icon(size)), std::make_pair(LONG{size}, LONG{size})) << size;
  }
}

TEST(Win32IconTest, AnRgbaImageBecomesAnIconUnlessMalformed) {
  std::vector<std::uint8_t> pixels(16 * 16 * 4, 0x80);
  EXPECT_EQ(icon_size(icon_from_rgba(RgbaImage{16, 16, pixels})), std::make_pair(LONG{16}, LONG{16}));

  struct Case {
    const char* what;
    RgbaImage image;
  };
  const Case malformed[] = {
      {"empty", RgbaImage{}},
      {"too few bytes", RgbaImage{16, 16, std::span(pixels).first(16 * 16 * 4 - 1)}},
      {"too large", RgbaImage{512, 2, std::span(pixels).first(512 * 2 * 4)}},
  };
  for (const Case& c : malformed) EXPECT_FALSE(icon_from_rgba(c.image)) << c.what;
}

}  // namespace
}  // namespace qv::win_shell
