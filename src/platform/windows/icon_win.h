// Icons for the tray and the panel: the executable's own icon group, or an
// icon made from an RGBA image the program carries.
#pragma once

#include <windows.h>

#include "shell/image.h"

namespace qv::win_shell {

// The icon group of the executable (the one Explorer shows for the file).
inline constexpr WORD kProgramIconResource = 32512;

// Destroys the icon it holds.
class OwnedIcon {
 public:
  OwnedIcon() = default;
  explicit OwnedIcon(HICON icon) : icon_(icon) {}
  ~OwnedIcon() { reset(); }
  OwnedIcon(OwnedIcon&& other) noexcept : icon_(other.icon_) { other.icon_ = nullptr; }
  OwnedIcon& operator=(OwnedIcon&& other) noexcept;

  HICON get() const { return icon_; }
  explicit operator bool() const { return icon_ != nullptr; }
  void reset();

 private:
  HICON icon_ = nullptr;
};

// The program icon at `size` pixels square from the executable's resources;
// empty when the executable has none (as in test programs).
OwnedIcon program_icon(int size);
// An icon from straight-alpha RGBA; empty when the image is malformed.
OwnedIcon icon_from_rgba(const RgbaImage& image);
// The program icon, else the image; empty when neither can be had.
OwnedIcon program_icon_or(const RgbaImage& image, int size);

}  // namespace qv::win_shell
