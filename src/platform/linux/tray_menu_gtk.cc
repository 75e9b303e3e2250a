#include "platform/linux/tray_menu_gtk.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace qv::linux_shell {

namespace {

struct MenuChoice {
  std::function<void(const TrayMenuEvent&)> on_menu;
  std::string id;
};

}  // namespace

GObjectPtr<GtkWidget> build_popup_menu(const TraySpec& spec) {
  GObjectPtr<GtkWidget> menu = sink_object(gtk_menu_new());
  for (const TrayMenuItem& item : spec.menu) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
    gtk_widget_set_sensitive(entry, item.enabled);
    g_signal_connect_data(
        entry, "activate",
        G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
          auto* choice = static_cast<MenuChoice*>(data);
          if (choice->on_menu) choice->on_menu({choice->id});
        }),
        new MenuChoice{spec.on_menu, item.id}, [](gpointer data, GClosure*) { delete static_cast<MenuChoice*>(data); },
        GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(menu.get()), entry);
    gtk_widget_show(entry);
  }
  return menu;
}

void popup_menu_at(GtkWidget* menu, int x, int y) {
  // A menu needs a window to hang from; the panel only tells where it was clicked.
  static GtkWidget* anchor = nullptr;
  if (anchor == nullptr) {
    anchor = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_default_size(GTK_WINDOW(anchor), 1, 1);
    gtk_widget_set_opacity(anchor, 0);
  }
  gtk_window_move(GTK_WINDOW(anchor), x, y);
  gtk_widget_show(anchor);
  GdkWindow* window = gtk_widget_get_window(anchor);
  // The menu grabs the pointer on behalf of the click that opened it; the
  // panel's click happened in another process, so stand in for it.
  UniqueHandle<GdkEvent, gdk_event_free> click(gdk_event_new(GDK_BUTTON_PRESS));
  click->button.window = GDK_WINDOW(g_object_ref(window));
  click->button.button = 3;
  click->button.time = GDK_CURRENT_TIME;
  gdk_event_set_device(click.get(), gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window))));
  GdkRectangle at{0, 0, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu), window, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, click.get());
}

}  // namespace qv::linux_shell
