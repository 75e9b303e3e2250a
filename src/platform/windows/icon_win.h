// Icons for the tray and the panel: the executable's own icon group, or an
// icon made from an RGBA image the program carries.
#pragma once

#include <windows.h>

#include <type_traits>

#include "base/unique_handle.h"
#include "shell/image.h"

namespace qv::win_shell {

// The icon group of the executable (the one Explorer shows for the file).
inline constexpr WORD kProgramIconResource = 32512;

// Destroys the icon it holds.
using OwnedIcon = UniqueHandle<std::remove_pointer_t<HICON>, DestroyIcon>;

// The program icon at `size` pixels square from the executable's resources;
// empty when the executable has none (as in test programs).
OwnedIcon program_icon(int size);
// An icon from straight-alpha RGBA; empty when the image is malformed.
OwnedIcon icon_from_rgba(const RgbaImage& image);
// The program icon, else the image; empty when neither can be had.
OwnedIcon program_icon_or(const RgbaImage& image, int size);

}  // namespace qv::win_shell
