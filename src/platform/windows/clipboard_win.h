// File: platform/windows/clipboard_win.h
//
// The clipboard port on Windows: each method is the Win32 call of the same
// shape, so every rule (retries, exclusion, repeats) stays in the portable core.
//  - open()/close(): OpenClipboard with no owner window; CloseClipboard runs
//    while the thread impersonates the anonymous token, reverted right after.
//  - get_data(): GetClipboardData + GlobalLock, GlobalSize bytes (refused with
//    ERROR_NOT_ENOUGH_MEMORY above the caller's limit, before any copy).
//  - set_unicode_text(): movable zero-filled memory (GlobalAlloc 0x42) with the
//    units and a NUL, EmptyClipboard, SetClipboardData(CF_UNICODETEXT); the
//    memory is freed when the clipboard does not take it.
//  - register_format(): RegisterClipboardFormatW; sequence_number():
//    GetClipboardSequenceNumber; codes are GetLastError values, texts come from
//    FormatMessageW (the C runtime's strerror when the system has none).
//  - create_monitor(): a message-only window of the system class "STATIC" with
//    AddClipboardFormatListener; the stop is a WM_CLIPBOARDUPDATE with lParam -1
//    posted to that window.
#pragma once

#include <memory>

#include "clipboard/clipboard_port.h"

namespace qv::win_shell {

std::shared_ptr<ClipboardPort> make_win32_clipboard();

}  // namespace qv::win_shell
