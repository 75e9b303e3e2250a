#include "platform/linux/tray_gtk.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <fmt/format.h>

#include "platform/linux/tray_menu_gtk.h"
#include "platform/linux/glib_ptr.h"
#include "platform/linux/tray_sni.h"

namespace qv::linux_shell {

namespace {

// The old system tray protocol, for desktops without a StatusNotifierWatcher.
// GtkStatusIcon is deprecated but remains GTK 3's only XEmbed tray icon.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
class XEmbedIcon final : public TrayIcon {
 public:
  explicit XEmbedIcon(TraySpec spec) : spec_(std::move(spec)), menu_(build_popup_menu(spec_)) {
    const RgbaImage& image = spec_.icon;
    GBytesPtr pixels(g_bytes_new(image.pixels.data(), image.pixels.size()));
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
        pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width), static_cast<int>(image.height),
        static_cast<int>(image.width * 4)));
    icon_.reset(gtk_status_icon_new_from_pixbuf(pixbuf.get()));
    gtk_status_icon_set_tooltip_text(icon_.get(), spec_.tooltip.c_str());
    gtk_status_icon_set_title(icon_.get(), spec_.tooltip.c_str());
    // No gtk_status_icon_set_name: the icon's window exists by now, so GTK would
    // hide, unrealize and show it again to rename it, which breaks GDK's count of
    // frozen updates (a Gdk-CRITICAL at every start in a tray). The window keeps
    // the program's own class, "quorvik".
    g_signal_connect(icon_.get(), "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(icon_.get(), "button-release-event", G_CALLBACK(on_button), this);
    gtk_status_icon_set_visible(icon_.get(), TRUE);
  }

  ~XEmbedIcon() override { g_signal_handlers_disconnect_by_data(icon_.get(), this); }

 private:
  static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<XEmbedIcon*>(data);
    using E = TrayIconEvent;
    E icon_event;
    switch (event->button) {
      case 1: icon_event.button = E::Button::kLeft; break;
      case 2: icon_event.button = E::Button::kMiddle; break;
      case 3: icon_event.button = E::Button::kRight; break;
      default: return FALSE;
    }
    if (event->type == GDK_2BUTTON_PRESS) {
      icon_event.kind = E::Kind::kDoubleClick;
    } else if (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE) {
      icon_event.kind = E::Kind::kClick;
      icon_event.state = event->type == GDK_BUTTON_PRESS ? E::ButtonState::kDown : E::ButtonState::kUp;
    } else {
      return FALSE;
    }
    const bool right_press = icon_event.button == E::Button::kRight && event->type == GDK_BUTTON_PRESS;
    const bool left_press = icon_event.button == E::Button::kLeft && event->type == GDK_BUTTON_PRESS;
    if (right_press || (left_press && self->spec_.menu_on_left_click)) {
      gtk_menu_popup_at_pointer(GTK_MENU(self->menu_.get()), reinterpret_cast<GdkEvent*>(event));
    }
    if (self->spec_.on_icon) self->spec_.on_icon(icon_event);
    return TRUE;
  }

  TraySpec spec_;
  GObjectPtr<GtkWidget> menu_;
  GObjectPtr<GtkStatusIcon> icon_;
};
G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

LinuxTray::LinuxTray() = default;
LinuxTray::~LinuxTray() = default;

ShellResult<void> LinuxTray::create_tray(TraySpec spec) {
  if (icon_ != nullptr) return std::unexpected(ShellError{"the tray icon exists already"});
  if (spec.icon.width == 0 || spec.icon.pixels.size() != std::size_t{spec.icon.width} * spec.icon.height * 4) {
    return std::unexpected(ShellError{"the tray icon image is malformed"});
  }
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  const bool watcher = bus != nullptr && status_notifier_watcher_present(bus.get());
  // A watcher that refuses the item leaves the old tray protocol as the way in.
  auto sni = watcher ? make_status_notifier_icon(bus.get(), spec) : std::unexpected(ShellError{});
  bus.reset();
  if (sni) {
    icon_ = std::move(*sni);
    kind_ = Kind::kStatusNotifier;
    return {};
  }
  icon_ = std::make_unique<XEmbedIcon>(std::move(spec));
  kind_ = Kind::kXEmbed;
  return {};
}

}  // namespace qv::linux_shell
