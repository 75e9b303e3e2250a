// The application shell on Windows: the main thread's message loop, the panel
// window (without a page: there is no web view in this build), the
// notification-area icon, RegisterHotKey and the Run key. The page bridge has
// no channel, so events to the page are held (bounded) and never shown.
#pragma once

#include <memory>

#include "platform/page_bridge.h"
#include "platform/windows/event_loop_win.h"
#include "platform/windows/hotkey_win.h"
#include "platform/windows/launch_at_login_win.h"
#include "platform/windows/panel_window_win.h"
#include "platform/windows/single_instance_win.h"
#include "platform/windows/tray_win.h"
#include "shell/shell.h"

namespace qv::win_shell {

class Win32Shell final : public Shell, public WindowHost {
 public:
  // Call on the main thread, after `instance` has claimed the single instance:
  // its window must keep receiving later starts for the life of the process.
  [[nodiscard]] static ShellResult<std::unique_ptr<Win32Shell>> create(ShellConfig config,
                                                                        std::unique_ptr<Win32SingleInstance> instance);
  ~Win32Shell() override;
  Win32Shell(const Win32Shell&) = delete;
  Win32Shell& operator=(const Win32Shell&) = delete;

  // Shell overrides:
  EventLoop& loop() override { return *loop_; }
  WindowHost& windows() override { return *this; }
  TrayPort& tray() override { return *tray_; }
  HotKeyPort& hot_keys() override { return *hot_keys_; }
  LaunchAtLogin& launch_at_login() override { return autostart_; }
  EventSink& events() override { return *bridge_; }
  int run(SetupFn setup) override;

  // WindowHost overrides:
  WindowPort* find_window(std::string_view label) override;

 private:
  explicit Win32Shell(ShellConfig config, std::unique_ptr<Win32SingleInstance> instance);

  ShellConfig config_;
  std::unique_ptr<Win32SingleInstance> instance_;
  std::unique_ptr<Win32EventLoop> loop_;
  std::unique_ptr<PageBridge> bridge_;
  std::unique_ptr<Win32Tray> tray_;
  std::unique_ptr<Win32HotKeys> hot_keys_;
  RegistryLaunchAtLogin autostart_;
  std::unique_ptr<Win32PanelWindow> panel_;
};

}  // namespace qv::win_shell
