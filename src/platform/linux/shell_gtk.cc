#include "platform/linux/shell_gtk.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "platform/linux/glib_ptr.h"
#include "platform/linux/user_folders.h"

namespace qv::linux_shell {

std::expected<std::string, std::string> web_cache_dir() {
  auto cache = xdg_base_folder("XDG_CACHE_HOME", ".cache");
  if (!cache) return std::unexpected(cache.error());
  return (*cache / "quorvik").string();
}

GtkShell::GtkShell(ShellConfig config, std::unique_ptr<UnixSingleInstance> instance)
    : config_(std::move(config)),
      instance_(std::move(instance)),
      bridge_(*config_.commands, loop_),
      autostart_(XdgAutostart::for_current_user(config_.launch_args)) {}

GtkShell::~GtkShell() = default;

void GtkShell::create_windows() {
  if (panel_ != nullptr) return;
  auto cache = web_cache_dir();
  panel_ = PanelWindow::create({config_.window, config_.assets, &bridge_, config_.on_window_event,
                                cache ? *cache : std::string(),
                                cache ? std::string() : "cannot find the web view's cache folder: " + cache.error()});
}

ShellResult<void> GtkShell::load_pages() {
  create_windows();
  return panel_->load_page();
}

WindowPort* GtkShell::find_window(std::string_view label) {
  if (panel_ == nullptr || !panel_->alive() || panel_->label() != label) return nullptr;
  return panel_.get();
}

int GtkShell::run(SetupFn setup) {
  create_windows();
  // Connected before WebKit's libraries load beside set-up: the connection
  // starts a thread, and no thread can start while the loader is busy, so
  // the tray, the first to use the bus, would wait for them.
  (void)GObjectPtr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  // The page loads hidden from the start, with or without a show, and stays
  // loaded: the first hot key then shows a page that is already drawn.
  panel_->load_page_soon();
  setup_ = std::move(setup);
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkShell*>(data);
        if (auto done = self->setup_(); !done) {
          std::fprintf(stderr, "%s\n", done.error().c_str());
          self->loop_.quit(1);
        }
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  const int exit_code = loop_.run();
  // Answers already queued on the session bus (the tray's last click) still go out.
  if (const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)); bus != nullptr) {
    g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
  }
  return exit_code;
}

}  // namespace qv::linux_shell
