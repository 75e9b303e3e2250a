#include "platform/windows/icon_win.h"

#include <cstdint>
#include <vector>

#include "platform/windows/win_handle.h"

namespace qv::win_shell {

OwnedIcon program_icon(int size) {
  return OwnedIcon(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconResource),
                                                 IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
}

OwnedIcon icon_from_rgba(const RgbaImage& image) {
  constexpr std::uint32_t kMaxSide = 256;
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide ||
      image.pixels.size() != std::size_t{image.width} * image.height * 4) {
    return {};
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(image.width);
  header.bV5Height = -static_cast<LONG>(image.height);  // Rows from the top, as the image has them.
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;

  void* bits = nullptr;
  const ScreenDc screen(GetDC(nullptr));
  const BitmapHandle color(
      CreateDIBSection(screen.get(), reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!color) return {};
  // Icons keep straight alpha; only the byte order changes (BGRA).
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    out[i] = image.pixels[i + 2];
    out[i + 1] = image.pixels[i + 1];
    out[i + 2] = image.pixels[i];
    out[i + 3] = image.pixels[i + 3];
  }
  // The alpha channel decides; an all-clear mask is there because the call wants one.
  const std::vector<std::uint8_t> clear((image.width + 15) / 16 * 2 * image.height, 0);
  const BitmapHandle mask(
      CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, clear.data()));
  if (!mask) return {};
  // The icon gets copies of both bitmaps.
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color.get();
  info.hbmMask = mask.get();
  return OwnedIcon(CreateIconIndirect(&info));
}

OwnedIcon program_icon_or(const RgbaImage& image, int size) {
  if (OwnedIcon icon = program_icon(size)) return icon;
  return icon_from_rgba(image);
}

}  // namespace qv::win_shell
