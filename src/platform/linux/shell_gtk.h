// The application shell on a Linux X11 desktop: GLib's main loop, the GTK +
// WebKitGTK panel window, the tray, X11 hot keys and XDG autostart.
#pragma once

#include <memory>

#include "platform/linux/autostart_xdg.h"
#include "platform/linux/event_loop_glib.h"
#include "platform/linux/hotkey_x11.h"
#include "platform/linux/panel_window_gtk.h"
#include "platform/linux/single_instance.h"
#include "platform/linux/tray_gtk.h"
#include "platform/page_bridge.h"
#include "shell/shell.h"

namespace qv::linux_shell {

class GtkShell final : public Shell, public WindowHost {
 public:
  // GTK must be initialised; `instance` holds the single-instance claim.
  GtkShell(ShellConfig config, std::unique_ptr<UnixSingleInstance> instance);
  ~GtkShell() override;

  PanelWindow* panel() { return panel_.get(); }

  // Shell overrides:
  EventLoop& loop() override { return loop_; }
  WindowHost& windows() override { return *this; }
  TrayPort& tray() override { return tray_; }
  HotKeyPort& hot_keys() override { return hot_keys_; }
  LaunchAtLogin& launch_at_login() override { return autostart_; }
  EventSink& events() override { return bridge_; }
  int run(SetupFn setup) override;

  // WindowHost overrides:
  WindowPort* find_window(std::string_view label) override;

  // Creates the hidden panel window now rather than at run(); for tests.
  void create_windows();
  // Puts the web view into the window and loads the page now, without
  // showing it; run() does the same without blocking. For tests.
  [[nodiscard]] ShellResult<void> load_pages();

 private:
  ShellConfig config_;
  std::unique_ptr<UnixSingleInstance> instance_;
  GlibEventLoop loop_;
  PageBridge bridge_;
  LinuxTray tray_;
  X11HotKeys hot_keys_;
  XdgAutostart autostart_;
  std::unique_ptr<PanelWindow> panel_;
  SetupFn setup_;
};

// The web view's cache folder: $XDG_CACHE_HOME/quorvik (default ~/.cache/quorvik).
[[nodiscard]] std::expected<std::string, std::string> web_cache_dir();

}  // namespace qv::linux_shell
