/*
 * Runs the panel's top-level window and turns its messages into events for the caller's handler.
 * create() sizes the window for its frame, makes it hidden and sets its icons; after that, close
 * and activation messages reach the handler through on_message(). The visibility, minimise and
 * focus calls first get their handle from alive(), so once a close has gone through they return an
 * error.
 */
#include "platform/windows/panel_window_win.h"

namespace qv::win_shell {
namespace {

// Measures the frame and creates the window, so the two agree. It lacks WS_VISIBLE, which keeps
// the window hidden until show().
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;

}  // namespace

ShellResult<std::unique_ptr<Win32PanelWindow>> Win32PanelWindow::create(WindowDefinition definition,
                                                                        WindowEventHandler on_event) {
  std::unique_ptr<Win32PanelWindow> panel(new Win32PanelWindow(std::move(definition), std::move(on_event)));
  const WindowDefinition& def = panel->definition_;
  // The definition gives the inner size; the frame comes on top of it.
  RECT frame{0, 0, def.width, def.height};
  AdjustWindowRectEx(&frame, kStyle, FALSE, 0);

  WindowSpec spec;
  spec.class_name = L"QuorvikPanel";
  spec.title = to_wide(def.title);
  spec.message_only = false;
  spec.style = kStyle;
  // The adjusted rectangle starts at negative coordinates: with 8-pixel side borders, an inner
  // width of 400 gives left -8 and right 408, so 416 here.
  spec.width = frame.right - frame.left;
  spec.height = frame.bottom - frame.top;
  spec.background = CreateSolidBrush(RGB(def.background.red, def.background.green, def.background.blue));
  Win32PanelWindow* raw = panel.get();
  auto window = Win32Window::create(spec, [raw](UINT message, WPARAM wparam, LPARAM) { return raw->on_message(message, wparam); });
  if (!window) return std::unexpected(window.error());
  panel->window_ = std::move(*window);

  // WM_SETICON does not take ownership, so the panel holds both icons for as long as the window
  // may draw them.
  panel->small_icon_ = program_icon_or(def.icon, GetSystemMetrics(SM_CXSMICON));
  panel->big_icon_ = program_icon_or(def.icon, GetSystemMetrics(SM_CXICON));
  const HWND handle = panel->window_->handle();
  if (panel->small_icon_) SendMessageW(handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(panel->small_icon_.get()));
  if (panel->big_icon_) SendMessageW(handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(panel->big_icon_.get()));
  return panel;
}

// The window goes first, while the handler, definition and icons it may still use exist.
Win32PanelWindow::~Win32PanelWindow() { window_.reset(); }

std::optional<LRESULT> Win32PanelWindow::on_message(UINT message, WPARAM wparam) {
  // With no handler nothing can prevent a close, so WM_CLOSE destroys the window.
  if (!on_event_) return std::nullopt;
  if (message == WM_CLOSE) {
    WindowEvent event(WindowEvent::Kind::kCloseRequested);
    on_event_(*this, event);
    if (event.close_prevented()) return 0;
    return std::nullopt;  // DefWindowProcW destroys the window.
  }
  if (message == WM_ACTIVATE) {
    // Only the low word holds the activation state; the high word is non-zero for a minimised
    // window. A wparam of 0x00010000 is thus kUnfocused, though not zero.
    WindowEvent event(LOWORD(wparam) == WA_INACTIVE ? WindowEvent::Kind::kUnfocused : WindowEvent::Kind::kFocused);
    on_event_(*this, event);
  }
  return std::nullopt;
}

ShellResult<HWND> Win32PanelWindow::alive() const {
  const HWND handle = window_ ? window_->handle() : nullptr;
  if (handle == nullptr || !IsWindow(handle)) {
    return std::unexpected(ShellError{"the window " + definition_.label + " has been destroyed"});
  }
  return handle;
}

ShellResult<void> Win32PanelWindow::load_page() {
  return std::unexpected(ShellError{"the panel page is not loaded: this build has no web view"});
}

ShellResult<bool> Win32PanelWindow::is_visible() {
  auto handle = alive();
  if (!handle) return std::unexpected(handle.error());
  // A minimised window still counts as visible.
  return IsWindowVisible(*handle) != FALSE;
}

ShellResult<bool> Win32PanelWindow::is_minimized() {
  auto handle = alive();
  if (!handle) return std::unexpected(handle.error());
  return IsIconic(*handle) != FALSE;
}

ShellResult<void> Win32PanelWindow::unminimize() {
  auto handle = alive();
  if (!handle) return std::unexpected(handle.error());
  // SW_RESTORE on a hidden window would show it too; only a minimised one is touched.
  if (IsIconic(*handle)) ShowWindow(*handle, SW_RESTORE);
  return {};
}

ShellResult<void> Win32PanelWindow::show() {
  auto handle = alive();
  if (!handle) return std::unexpected(handle.error());
  // ShowWindow returns the earlier visibility, not success, so there is no result to check.
  ShowWindow(*handle, SW_SHOW);
  return {};
}

ShellResult<void> Win32PanelWindow::set_focus() {
  auto handle = alive();
  if (!handle) return std::unexpected(handle.error());
  BringWindowToTop(*handle);
  // Windows may refuse the foreground to a process the user is not working
  // with and flashes its task-bar button instead; the window is shown either way.
  SetForegroundWindow(*handle);
  // SetFocus works only on windows of the calling thread's message queue.
  SetFocus(*handle);
  return {};
}

ShellResult<void> Win32PanelWindow::hide() {
  auto handle = alive();
  if (!handle) return std::unexpected(handle.error());
  ShowWindow(*handle, SW_HIDE);
  return {};
}

}  // namespace qv::win_shell
