// The notification-area icon on Windows: Shell_NotifyIconW (version 4) on a
// hidden top-level window, its menu a popup menu shown with TrackPopupMenuEx.
// When Explorer restarts it broadcasts "TaskbarCreated" and the icon is added
// again; an instance run as administrator lets that broadcast through from
// the lower integrity level Explorer runs at. The image is the executable's
// icon group, else the tray definition's RGBA image.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/icon_win.h"
#include "platform/windows/win_handle.h"
#include "platform/windows/win_window.h"
#include "shell/tray_port.h"

namespace qv::win_shell {

// Lets one NIN_KEYSELECT through per key press: Explorer sends a second one
// for Enter, within the double-click time of the first.
class KeySelectFilter {
 public:
  // True when the notification at `time` (GetMessageTime) is a new press.
  bool take(DWORD time, DWORD double_click_ms);

 private:
  std::optional<DWORD> last_;
};

class Win32Tray final : public TrayPort {
 public:
  // The message the icon's mouse events arrive with.
  static constexpr UINT kCallbackMessage = WM_APP + 1;
  static constexpr UINT kIconId = 1;
  // While the notification area refuses the icon it is offered again each
  // kRetryMs, up to kMaxRetries times; after that only "TaskbarCreated" does.
  static constexpr UINT_PTR kRetryTimer = 1;
  static constexpr UINT kRetryMs = 1000;
  static constexpr int kMaxRetries = 300;

  // Shell_NotifyIconW; tests give one that refuses.
  using NotifyIcon = BOOL(WINAPI*)(DWORD message, PNOTIFYICONDATAW data);
  // ChangeWindowMessageFilterEx; tests give one that records.
  using MessageFilter = BOOL(WINAPI*)(HWND window, UINT message, DWORD action, PCHANGEFILTERSTRUCT status);

  // Call on the main thread.
  [[nodiscard]] static ShellResult<std::unique_ptr<Win32Tray>> create(
      NotifyIcon notify = Shell_NotifyIconW, MessageFilter filter = ChangeWindowMessageFilterEx);
  ~Win32Tray() override;
  Win32Tray(const Win32Tray&) = delete;
  Win32Tray& operator=(const Win32Tray&) = delete;

  // The window that owns the icon, and the menu once the icon exists.
  HWND window() const { return window_->handle(); }
  HMENU menu() const { return menu_.get(); }

  // TrayPort overrides:
  [[nodiscard]] ShellResult<void> create_tray(TraySpec spec) override;

 private:
  Win32Tray() = default;
  std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam);
  void on_icon_message(WORD event, WPARAM anchor);
  bool add_icon();
  void open_menu(std::optional<POINT> anchor);

  std::unique_ptr<Win32Window> window_;
  UINT taskbar_created_ = 0;
  std::optional<TraySpec> spec_;
  MenuHandle menu_;
  OwnedIcon icon_;
  bool version_4_ = false;
  KeySelectFilter key_selects_;
  NotifyIcon notify_ = nullptr;
  bool icon_added_ = false;
  int retries_ = 0;
};

// One icon event as Windows reports it (the low word of the callback's
// lParam), or nothing for those the shell does not pass on.
std::optional<TrayIconEvent> tray_icon_event(WORD event);

}  // namespace qv::win_shell
