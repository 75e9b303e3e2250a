// File: platform/linux/clipboard_display_x11.h
//
// What the X11 clipboard adapter's three connections share: opening a connection
// whose protocol errors are swallowed instead of ending the process, the atoms of
// the CLIPBOARD protocol, and waiting for one event with a deadline.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "base/unique_handle.h"
#include "base/unique_value.h"

namespace qv::linux_shell {

// Closes a connection open_display made.
void close_display(Display* display);
using DisplayPtr = UniqueHandle<Display, close_display>;

// What XGetWindowProperty returned.
using XData = UniqueHandle<unsigned char, XFree>;

// Destroys a window on the connection it was made on.
struct WindowDestroyer {
  Display* display = nullptr;
  void operator()(Window window) const { XDestroyWindow(display, window); }
};
// A window of ours; it has to go before its connection does.
using WindowId = UniqueValue<Window, WindowDestroyer, None>;

// Opens a connection (the empty name means $DISPLAY). A protocol error on it, such
// as a requestor window that went away mid-transfer, is ignored rather than fatal.
// The error is an errno-style code: ECONNREFUSED when the display cannot be reached.
[[nodiscard]] std::expected<DisplayPtr, std::int32_t> open_display(const std::string& name);

struct ClipboardAtoms {
  Atom clipboard;
  Atom targets;
  Atom timestamp;
  Atom incr;
  Atom utf8_string;
  Atom string;
  Atom text;
  Atom text_plain_utf8;
  // Password managers mark a copied secret with this target (any value).
  Atom password_manager_hint;
  // Where our own windows receive converted data.
  Atom transfer_property;
  // Touched to learn the server time.
  Atom time_property;

  static ClipboardAtoms intern(Display* display);
};

// Waits until an event that `match` accepts is queued, and removes it into
// `event`. Other events stay queued. false when the deadline passes first.
bool wait_for_event(Display* display, XEvent& event, const std::function<bool(const XEvent&)>& match,
                    std::chrono::steady_clock::time_point deadline);

// Drops every queued event that `match` accepts, reading what the server has sent.
void discard_events(Display* display, const std::function<bool(const XEvent&)>& match);

// A 1x1 unmapped window that receives property changes: the target of transfers.
WindowId create_transfer_window(Display* display);

}  // namespace qv::linux_shell
