// What the two kinds of tray icon share: their common base and the GTK popup
// menu both open.
#pragma once

#include "platform/linux/glib_ptr.h"
#include "shell/tray_port.h"

typedef struct _GtkWidget GtkWidget;

namespace qv::linux_shell {

// One kind of icon, kept for the life of the process.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
};

// The menu as a GTK popup: one item per entry, in order; choosing one calls
// spec.on_menu with its id. The caller owns the one (sunk) reference.
GObjectPtr<GtkWidget> build_popup_menu(const TraySpec& spec);
// Opens the menu at a point of the screen.
void popup_menu_at(GtkWidget* menu, int x, int y);

}  // namespace qv::linux_shell
