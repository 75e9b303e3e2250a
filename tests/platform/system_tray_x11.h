// Whether an XEmbed system tray (trayer in the tests) has taken the screen's
// tray selection, so an icon made now docks there. Xlib's macros clash with
// GoogleTest's names: include this last.
#pragma once

#include <gdk/gdkx.h>

namespace qv::testing_support {

inline bool system_tray_owned() {
  GdkDisplay* display = gdk_display_get_default();
  const Atom selection = gdk_x11_get_xatom_by_name_for_display(display, "_NET_SYSTEM_TRAY_S0");
  return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display), selection) != None;
}

}  // namespace qv::testing_support
