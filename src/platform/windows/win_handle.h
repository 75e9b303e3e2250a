// File: platform/windows/win_handle.h
//
// Owners of what Win32 calls hand over to the caller to release: a kernel
// object's handle (null when there is none), memory from LocalAlloc or
// CoTaskMemAlloc that an API filled in, memory from GlobalAlloc (the form the
// clipboard takes), a menu, a GDI bitmap or brush, a window made outside
// Win32Window (the clipboard monitor's) and the screen's device context.
// Icons have theirs in icon_win.h.
//
// Example:
//   KernelHandle mutex(CreateMutexW(nullptr, FALSE, name));
//   LocalMemory<LPWSTR> args(CommandLineToArgvW(GetCommandLineW(), &count));
//   MenuHandle menu(CreatePopupMenu());
#pragma once

#include <windows.h>

#include <objbase.h>

#include <type_traits>

#include "base/unique_handle.h"

namespace qv::win_shell {

using KernelHandle = UniqueHandle<void, CloseHandle>;
using GlobalMemory = UniqueHandle<void, GlobalFree>;
using MenuHandle = UniqueHandle<std::remove_pointer_t<HMENU>, DestroyMenu>;
using BitmapHandle = UniqueHandle<std::remove_pointer_t<HBITMAP>, DeleteObject>;
using BrushHandle = UniqueHandle<std::remove_pointer_t<HBRUSH>, DeleteObject>;
// Destroyed on the thread that made it, as DestroyWindow requires.
using WindowHandle = UniqueHandle<std::remove_pointer_t<HWND>, DestroyWindow>;

// GetDC(nullptr)'s context, which ReleaseDC gives back with no window.
inline void release_screen_dc(HDC dc) { ReleaseDC(nullptr, dc); }
using ScreenDc = UniqueHandle<std::remove_pointer_t<HDC>, release_screen_dc>;

template <typename T>
using LocalMemory = UniqueHandle<T, LocalFree>;

template <typename T>
using TaskMemory = UniqueHandle<T, CoTaskMemFree>;

}  // namespace qv::win_shell
