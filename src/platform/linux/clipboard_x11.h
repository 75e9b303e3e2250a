// File: platform/linux/clipboard_x11.h
//
// The clipboard port on X11: the CLIPBOARD selection through Xlib and XFixes.
//  - Formats are TARGETS atoms of the same names, numbered by the port (so a
//    name registers even while the display is away); kUnicodeText is read as
//    UTF8_STRING (or text/plain;charset=utf-8, or Latin-1 STRING) and handed over
//    as UTF-16. The password managers' target "x-kde-passwordManagerHint" counts
//    as "ExcludeClipboardContentFromMonitorProcessing", whatever its value.
//  - The sequence number counts CLIPBOARD owner changes seen by the monitor
//    (every copy, the program's own included); it starts at 1 and is never 0.
//  - open()/close() are a per-process lock per thread, as on Windows: X11 has no
//    clipboard lock, but the rules above the port expect one.
//  - Reads run on a connection of their own, large ones in increments (INCR).
//  - Writes hand the text to a serving thread with its own connection, which owns
//    the CLIPBOARD with a server timestamp and answers requests until another
//    program copies or the port goes away (see clipboard_owner_x11.h).
//  - Codes are errno values; system_message() is strerror's text.
// Nothing connects before first use: a missing display shows up where it matters,
// as the watcher's listener failing to start.
#pragma once

#include <memory>
#include <string>

#include "clipboard/clipboard_port.h"

namespace qv::linux_shell {

// The display name empty means $DISPLAY.
std::shared_ptr<ClipboardPort> make_x11_clipboard(std::string display_name = {});

}  // namespace qv::linux_shell
