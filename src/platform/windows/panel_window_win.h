// The panel window on Windows: a top-level window of the definition's title,
// inner size and background, created hidden. It holds no page: the web view
// runtime is not part of this build, so load_page() always declines.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/windows/icon_win.h"
#include "platform/windows/win_window.h"
#include "shell/shell.h"
#include "shell/window_port.h"

namespace qv::win_shell {

class Win32PanelWindow final : public WindowPort {
 public:
  // `on_event` gets close requests (a prevented close keeps the window) and
  // focus changes. Call on the main thread.
  [[nodiscard]] static ShellResult<std::unique_ptr<Win32PanelWindow>> create(WindowDefinition definition,
                                                                              WindowEventHandler on_event);
  ~Win32PanelWindow() override;
  Win32PanelWindow(const Win32PanelWindow&) = delete;
  Win32PanelWindow& operator=(const Win32PanelWindow&) = delete;

  // Null once the window has been destroyed (a close that was not prevented).
  HWND handle() const { return window_->handle(); }

  // Always fails: there is no web view to load the page into.
  [[nodiscard]] ShellResult<void> load_page();

  // WindowPort overrides:
  std::string_view label() const override { return definition_.label; }
  [[nodiscard]] ShellResult<bool> is_visible() override;
  [[nodiscard]] ShellResult<bool> is_minimized() override;
  [[nodiscard]] ShellResult<void> unminimize() override;
  [[nodiscard]] ShellResult<void> show() override;
  [[nodiscard]] ShellResult<void> set_focus() override;
  [[nodiscard]] ShellResult<void> hide() override;

 private:
  Win32PanelWindow(WindowDefinition definition, WindowEventHandler on_event)
      : definition_(std::move(definition)), on_event_(std::move(on_event)) {}
  std::optional<LRESULT> on_message(UINT message, WPARAM wparam);
  [[nodiscard]] ShellResult<HWND> alive() const;

  WindowDefinition definition_;
  WindowEventHandler on_event_;
  OwnedIcon small_icon_;
  OwnedIcon big_icon_;
  std::unique_ptr<Win32Window> window_;
};

}  // namespace qv::win_shell
