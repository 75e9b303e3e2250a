// The tray on a session bus with a StatusNotifierWatcher (driven through its
// D-Bus methods, as a panel would), and the XEmbed icon inside `trayer`.
#include "platform/linux/tray_gtk.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fake_status_watcher.h"
#include "platform/gtk_test_support.h"
#include "platform/system_tray_x11.h"  // last: Xlib's macros

namespace qv::linux_shell {
namespace {

using testing_support::run_command;
using testing_support::spin_until;

// What the tray's handlers saw, in order of arrival. The handlers keep a reference to it, so it
// must outlive the tray; the tests declare it first for that reason.
struct Recorded {
  std::vector<std::string> menu;
  std::vector<std::string> icon;  // "left up", "right down", ...
};

TraySpec spec_recording(Recorded& recorded, std::vector<std::uint8_t>& pixels) {
  pixels.assign(16 * 16 * 4, 0);
  // Each pixel is red, green, blue, alpha. The four values differ, so a swapped channel shows up
  // in the pixmap the panel reads.
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 0x7c;
    pixels[i + 1] = 0x5c;
    pixels[i + 2] = 0xf0;
    pixels[i + 3] = 0xff;
  }
  TraySpec spec;
  spec.id = "main";
  spec.icon = {16, 16, pixels};
  spec.tooltip = "Quorvik";
  spec.menu = {{"show", "Mostra Quorvik", true}, {"quit", "Esci", true}};
  spec.on_menu = [&recorded](const TrayMenuEvent& event) { recorded.menu.push_back(event.id); };
  spec.on_icon = [&recorded](const TrayIconEvent& event) {
    // Indexed by the button's numeric value, so the order of these names has to follow the enum.
    static const char* const kButtons[] = {"none", "left", "middle", "right"};
    std::string text = kButtons[static_cast<int>(event.button)];
    if (event.kind == TrayIconEvent::Kind::kDoubleClick) text += " double";
    // Only a plain click gets its button state appended; a double click of the left button stays
    // "left double".
    if (event.kind == TrayIconEvent::Kind::kClick) {
      text += event.state == TrayIconEvent::ButtonState::kUp ? " up" : " down";
    }
    recorded.icon.push_back(text);
  };
  return spec;
}

std::string call(const std::string& dest, const std::string& path, const std::string& method,
                 const std::string& args = "") {
  std::string out;
  int status = run_command(fmt::format("gdbus call --session --dest {} --object-path {} --method {} {}", dest, path,
                                       method, args),
                           &out);
  // A failure comes back as text, so a comparison on the result fails and prints the reason.
  // Callers that drop the result learn of it only through what the handlers recorded.
  return status == 0 ? out : fmt::format("failed ({}): {}", status, out);
}

// The tray's popup menu, when it is open.
GtkWidget* open_menu() {
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l != nullptr && found == nullptr; l = l->next) {
    // GTK places a popup menu inside a toplevel window of its own, so the menu is looked for as
    // the child of each toplevel.
    GtkWidget* child = GTK_IS_BIN(l->data) ? gtk_bin_get_child(GTK_BIN(l->data)) : nullptr;
    // A closed menu can remain in its window; being mapped is what tells an open one.
    if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_mapped(child)) found = child;
  }
  // Only the list belongs to the caller; the widgets in it stay GTK's.
  g_list_free(toplevels);
  return found;
}

TEST(TrayAdapterTest, StatusNotifierItemAnswersThePanel) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  // Must exist before the tray is created: with a watcher on the bus the tray registers there, and
  // without one it falls back to XEmbed, as the next test shows.
  testing_support::FakeStatusWatcher watcher;
  Recorded recorded;
  std::vector<std::uint8_t> pixels;
  LinuxTray tray;
  ASSERT_TRUE(tray.create_tray(spec_recording(recorded, pixels)).has_value());
  EXPECT_EQ(tray.kind(), LinuxTray::Kind::kStatusNotifier);
  const std::string item = watcher.item();
  ASSERT_TRUE(item.starts_with("org.kde.StatusNotifierItem-")) << item;

  const std::string get = "org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem";
  EXPECT_EQ(call(item, "/StatusNotifierItem", get, "ToolTip"), "(<('', @a(iiay) [], 'Quorvik', '')>,)\n");
  EXPECT_EQ(call(item, "/StatusNotifierItem", get, "Menu"), "(<objectpath '/MenuBar'>,)\n");
  // The item sends alpha first, so the pixel stored as 7c 5c f0 ff arrives as ff 7c 5c f0.
  EXPECT_NE(call(item, "/StatusNotifierItem", get, "IconPixmap").find("[(16, 16, [byte 0xff, 0x7c, 0x5c, 0xf0"),
            std::string::npos);

  // Left click (Activate) and middle click reach the icon handler; the
  // context menu opens the menu and nothing else.
  call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", "10 10");
  call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem.SecondaryActivate", "10 10");
  call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem.ContextMenu", "10 10");
  GtkWidget* menu = nullptr;
  // The D-Bus call may return before the menu is on screen, so its appearance is awaited.
  ASSERT_TRUE(spin_until([&] {
    menu = open_menu();
    return menu != nullptr;
  }));
  gtk_menu_popdown(GTK_MENU(menu));
  // Comparing the whole list also shows that ContextMenu added nothing. Activate stands for a
  // finished click, hence "up" with no "down" before it.
  EXPECT_EQ(recorded.icon, (std::vector<std::string>{"left up", "middle up"}));

  // The "--" keeps gdbus from reading -1 as an option. The arguments ask for the root item 0, all
  // levels below it and all properties.
  const std::string layout = call(item, "/MenuBar", "com.canonical.dbusmenu.GetLayout", "-- 0 -1 []");
  // The root is 0, so the entries are numbered from 1 in the order of the spec.
  EXPECT_NE(layout.find("(1, {'label': <'Mostra Quorvik'>, 'enabled': <true>, 'visible': <true>}, @av [])"),
            std::string::npos)
      << layout;
  EXPECT_NE(layout.find("(2, {'label': <'Esci'>"), std::string::npos) << layout;
  call(item, "/MenuBar", "com.canonical.dbusmenu.Event", "1 clicked '<0>' 0");
  // Only "clicked" may trigger an entry. If hovering counted, "quit" would be recorded twice.
  call(item, "/MenuBar", "com.canonical.dbusmenu.Event", "2 hovered '<0>' 0");
  call(item, "/MenuBar", "com.canonical.dbusmenu.Event", "2 clicked '<0>' 0");
  // No entry has the number 9, so this click must be ignored without upsetting the ones after it.
  call(item, "/MenuBar", "com.canonical.dbusmenu.Event", "9 clicked '<0>' 0");
  // A last click that counts: once it is in, the hover and the unknown item before it were handled.
  call(item, "/MenuBar", "com.canonical.dbusmenu.Event", "1 clicked '<0>' 0");
  // Waiting for at least three lets a surplus event through to the exact comparison, which then
  // names it.
  ASSERT_TRUE(spin_until([&] { return recorded.menu.size() >= 3; }));
  EXPECT_EQ(recorded.menu, (std::vector<std::string>{"show", "quit", "show"}));
}

TEST(TrayAdapterTest, XEmbedIconInASystemTrayWithoutWatcher) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  const char* argv[] = {"trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "64",
                        "--heighttype", "pixel", "--height", "24", nullptr};
  testing_support::ScopedProcess panel = testing_support::start_helper(
      argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  ASSERT_NE(panel, nullptr) << "cannot start trayer";
  // A started process is not yet a tray. The icon can dock only once trayer owns the selection, so
  // creating it waits for that.
  ASSERT_TRUE(spin_until(testing_support::system_tray_owned)) << "trayer took no system tray";

  Recorded recorded;
  std::vector<std::uint8_t> pixels;
  LinuxTray tray;
  ASSERT_TRUE(tray.create_tray(spec_recording(recorded, pixels)).has_value());
  EXPECT_EQ(tray.kind(), LinuxTray::Kind::kXEmbed);

  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // Found through the status icon's own widget: the one GtkStatusIcon made.
  GdkRectangle area{};
  bool embedded = spin_until([&] {
    GList* toplevels = gtk_window_list_toplevels();
    bool found = false;
    for (GList* l = toplevels; l != nullptr && !found; l = l->next) {
      GtkWidget* w = GTK_WIDGET(l->data);
      // The type is looked up by name and is unknown until GTK has registered it; until then
      // nothing matches and the spin goes on.
      if (g_type_is_a(G_OBJECT_TYPE(w), g_type_from_name("GtkPlug")) && gtk_widget_get_mapped(w)) {
        // The origin is in root window coordinates, the ones xdotool expects for the pointer.
        gdk_window_get_origin(gtk_widget_get_window(w), &area.x, &area.y);
        found = true;
      }
    }
    g_list_free(toplevels);
    return found;
  });
  G_GNUC_END_IGNORE_DEPRECATIONS
  ASSERT_TRUE(embedded) << "trayer did not embed the icon";

  // Eight pixels in from the corner lands inside the icon in a bar 24 pixels high: an origin of
  // (0, 0) gives a click at (8, 8).
  run_command(fmt::format("xdotool mousemove {} {} click 1", area.x + 8, area.y + 8));
  // One physical click makes two events here, press and release, whereas Activate over D-Bus made
  // one.
  ASSERT_TRUE(spin_until([&] { return recorded.icon.size() >= 2; }));
  EXPECT_EQ(recorded.icon, (std::vector<std::string>{"left down", "left up"}));
}

}  // namespace
}  // namespace qv::linux_shell
