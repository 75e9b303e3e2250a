#include "platform/windows/tray_win.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <utility>

#include "log/log.h"

namespace qv::win_shell {
namespace {

NOTIFYICONDATAW icon_data(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = Win32Tray::kIconId;
  return data;
}

}  // namespace

bool KeySelectFilter::take(DWORD time, DWORD double_click_ms) {
  // Message times wrap after 49.7 days; unsigned subtraction keeps the distance right.
  const bool repeat = last_ && time - *last_ < double_click_ms;
  last_ = time;
  return !repeat;
}

std::optional<TrayIconEvent> tray_icon_event(WORD event) {
  using Kind = TrayIconEvent::Kind;
  using Button = TrayIconEvent::Button;
  using State = TrayIconEvent::ButtonState;
  switch (event) {
    case WM_LBUTTONDOWN: return TrayIconEvent{Kind::kClick, Button::kLeft, State::kDown};
    case WM_LBUTTONUP: return TrayIconEvent{Kind::kClick, Button::kLeft, State::kUp};
    case WM_RBUTTONDOWN: return TrayIconEvent{Kind::kClick, Button::kRight, State::kDown};
    case WM_RBUTTONUP: return TrayIconEvent{Kind::kClick, Button::kRight, State::kUp};
    case WM_MBUTTONDOWN: return TrayIconEvent{Kind::kClick, Button::kMiddle, State::kDown};
    case WM_MBUTTONUP: return TrayIconEvent{Kind::kClick, Button::kMiddle, State::kUp};
    case WM_LBUTTONDBLCLK: return TrayIconEvent{Kind::kDoubleClick, Button::kLeft, State::kUp};
    case WM_RBUTTONDBLCLK: return TrayIconEvent{Kind::kDoubleClick, Button::kRight, State::kUp};
    case WM_MBUTTONDBLCLK: return TrayIconEvent{Kind::kDoubleClick, Button::kMiddle, State::kUp};
    case WM_MOUSEMOVE: return TrayIconEvent{Kind::kMove, Button::kNone, State::kUp};
    // Enter or Space on the icon chosen from the keyboard (Win+B) does what a left click does.
    case NIN_KEYSELECT: return TrayIconEvent{Kind::kClick, Button::kLeft, State::kUp};
    default: return std::nullopt;
  }
}

ShellResult<std::unique_ptr<Win32Tray>> Win32Tray::create(NotifyIcon notify, MessageFilter filter) {
  std::unique_ptr<Win32Tray> tray(new Win32Tray());
  tray->notify_ = notify;
  // Broadcasts such as "TaskbarCreated" reach top-level windows only, so this
  // one is a real window that is never shown.
  WindowSpec spec;
  spec.class_name = L"QuorvikTray";
  spec.message_only = false;
  spec.style = WS_POPUP;
  Win32Tray* raw = tray.get();
  auto window = Win32Window::create(
      spec, [raw](UINT message, WPARAM wparam, LPARAM lparam) { return raw->on_message(message, wparam, lparam); });
  if (!window) return std::unexpected(window.error());
  tray->window_ = std::move(*window);
  tray->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  // Run as administrator, the window would not hear a restarted Explorer,
  // which runs at a lower integrity level: registered messages from there are
  // dropped unless let through. A failure is left alone: besides a bad window
  // or message, it is access denied to a process at low integrity, which may
  // not change its filter and hears Explorer anyway (it sits above it).
  if (tray->taskbar_created_ != 0) filter(tray->window(), tray->taskbar_created_, MSGFLT_ALLOW, nullptr);
  return tray;
}

Win32Tray::~Win32Tray() {
  if (spec_) {
    NOTIFYICONDATAW data = icon_data(window_->handle());
    notify_(NIM_DELETE, &data);
  }
}

ShellResult<void> Win32Tray::create_tray(TraySpec spec) {
  if (spec_) return std::unexpected(ShellError{"the tray icon exists already"});

  MenuHandle menu(CreatePopupMenu());
  if (!menu) return std::unexpected(last_os_error("cannot create the tray menu"));
  // Command ids are the items' positions + 1 (0 means no choice).
  for (std::size_t i = 0; i < spec.menu.size(); ++i) {
    const TrayMenuItem& item = spec.menu[i];
    const UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
    if (!AppendMenuW(menu.get(), flags, i + 1, to_wide(item.label).c_str())) {
      return std::unexpected(last_os_error("cannot add " + item.id + " to the tray menu"));
    }
  }

  OwnedIcon icon = program_icon_or(spec.icon, GetSystemMetrics(SM_CXSMICON));
  if (!icon) return std::unexpected(ShellError{"the tray icon image is malformed"});
  menu_ = std::move(menu);
  icon_ = std::move(icon);
  spec_ = std::move(spec);
  if (!add_icon()) {
    // At sign-in the program can start before the taskbar: it runs on, and
    // the icon comes when the taskbar is there (a retry, or TaskbarCreated).
    log_notice(AppNotice::window_failed("the notification area did not take the tray icon yet; adding it again"));
    SetTimer(window_->handle(), kRetryTimer, kRetryMs, nullptr);
  }
  return {};
}

bool Win32Tray::add_icon() {
  if (icon_added_) return true;
  NOTIFYICONDATAW data = icon_data(window_->handle());
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon_.get();
  // The tooltip has room for 127 units and a NUL.
  const std::wstring tip = to_wide(spec_->tooltip);
  const std::size_t units = std::min(tip.size(), std::size(data.szTip) - 1);
  std::copy_n(tip.begin(), units, data.szTip);
  // NIM_ADD can report a failure after the notification area took the icon
  // (it stopped waiting for the answer): every later add is then refused as a
  // duplicate. An icon that takes a change is there.
  if (!notify_(NIM_ADD, &data) && !notify_(NIM_MODIFY, &data)) return false;
  icon_added_ = true;
  retries_ = 0;
  KillTimer(window_->handle(), kRetryTimer);
  data.uVersion = NOTIFYICON_VERSION_4;
  version_4_ = notify_(NIM_SETVERSION, &data) != FALSE;
  return true;
}

std::optional<LRESULT> Win32Tray::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kCallbackMessage) {
    // Version 4 puts the event in the low word and the icon's anchor in
    // wParam; the older form has the event alone, which the low word also holds.
    on_icon_message(LOWORD(lparam), wparam);
    return 0;
  }
  if (message == WM_COMMAND && HIWORD(wparam) == 0 && spec_) {
    const std::size_t id = LOWORD(wparam);
    if (id >= 1 && id <= spec_->menu.size() && spec_->on_menu) {
      const auto on_menu = spec_->on_menu;  // A copy: the handler may end the tray.
      on_menu(TrayMenuEvent{spec_->menu[id - 1].id});
    }
    return 0;
  }
  if (taskbar_created_ != 0 && message == taskbar_created_ && spec_) {
    // A new Explorer knows no icons; a failure here leaves the program running
    // without one, as if the user had hidden it, until the next broadcast.
    icon_added_ = false;
    add_icon();
    return 0;
  }
  if (message == WM_TIMER && wparam == kRetryTimer) {
    if (!add_icon() && ++retries_ >= kMaxRetries) KillTimer(window_->handle(), kRetryTimer);
    return 0;
  }
  return std::nullopt;
}

void Win32Tray::on_icon_message(WORD event, WPARAM anchor) {
  if (!spec_) return;
  if (event == WM_CONTEXTMENU) {
    open_menu(POINT{GET_X_LPARAM(anchor), GET_Y_LPARAM(anchor)});
    return;
  }
  // Enter sends NIN_KEYSELECT twice, Space once: one key press is one click.
  if (event == NIN_KEYSELECT && !key_selects_.take(static_cast<DWORD>(GetMessageTime()), GetDoubleClickTime())) return;
  std::optional<TrayIconEvent> icon_event = tray_icon_event(event);
  if (!icon_event) return;
  if (spec_->on_icon) {
    const auto on_icon = spec_->on_icon;
    on_icon(*icon_event);
  }
  const bool up = icon_event->kind == TrayIconEvent::Kind::kClick && icon_event->state == TrayIconEvent::ButtonState::kUp;
  // Without version 4 no WM_CONTEXTMENU comes: the right button's release opens the menu.
  if (up && icon_event->button == TrayIconEvent::Button::kRight && !version_4_) open_menu(std::nullopt);
  if (up && icon_event->button == TrayIconEvent::Button::kLeft && spec_ && spec_->menu_on_left_click) {
    open_menu(std::nullopt);
  }
}

void Win32Tray::open_menu(std::optional<POINT> anchor) {
  POINT point{};
  if (anchor) {
    point = *anchor;
  } else {
    GetCursorPos(&point);
  }
  const HWND window = window_->handle();
  // Without the foreground the menu would stay open after a click elsewhere.
  SetForegroundWindow(window);
  const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  TrackPopupMenuEx(menu_.get(), align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, point.x, point.y, window, nullptr);
  PostMessageW(window, WM_NULL, 0, 0);
}

}  // namespace qv::win_shell
