// File: platform/windows/win_handle.h
//
// Owners of what Win32 calls hand over to the caller to release: a kernel
// object's handle (null when there is none), and memory from LocalAlloc or
// CoTaskMemAlloc that an API filled in.
//
// Example:
//   KernelHandle mutex(CreateMutexW(nullptr, FALSE, name));
//   LocalMemory<LPWSTR> args(CommandLineToArgvW(GetCommandLineW(), &count));
#pragma once

#include <windows.h>

#include <objbase.h>

#include "base/unique_handle.h"

namespace qv::win_shell {

using KernelHandle = UniqueHandle<void, CloseHandle>;

template <typename T>
using LocalMemory = UniqueHandle<T, LocalFree>;

template <typename T>
using TaskMemory = UniqueHandle<T, CoTaskMemFree>;

}  // namespace qv::win_shell
