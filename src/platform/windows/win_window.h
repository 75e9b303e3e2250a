// File: platform/windows/win_window.h
//
// What every Win32 adapter of the shell shares: UTF-8 <-> UTF-16 text, the
// system's text for an error code, and a window whose messages go to a
// callback (message-only for the loop, hot keys and single instance; a real
// hidden top-level window for the tray and the panel).
//
// Example:
//   auto window = Win32Window::create({.class_name = L"QuorvikLoop"},
//       [](UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> { ...; return std::nullopt; });
//   if (!window) return std::unexpected(window.error());
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/wide_text.h"
#include "shell/window_port.h"

namespace qv::win_shell {

// FormatMessageW's text for a system error code, without the trailing line
// break; "unknown error" when the system has none.
std::string system_text(DWORD code);
// "<what>: <system text> (os error <code>)".
ShellError os_error(std::string_view what, DWORD code);
// The same for the calling thread's GetLastError().
ShellError last_os_error(std::string_view what);

// The running executable's full path.
std::wstring current_executable();

struct WindowSpec {
  const wchar_t* class_name = nullptr;  // Registered on first use in this process.
  std::wstring title;
  bool message_only = true;
  DWORD style = 0;
  DWORD ex_style = 0;
  int width = 0;  // Outer size; the system places the window.
  int height = 0;
  HBRUSH background = nullptr;  // Taken: the class keeps it, or it is deleted.

  // A message-only window of the class: no frame, never shown, no broadcasts.
  static WindowSpec message_window(const wchar_t* class_name) {
    WindowSpec spec;
    spec.class_name = class_name;
    return spec;
  }
};

// A window owned by the calling thread; its messages go to the handler, and
// whatever the handler leaves (nullopt) to DefWindowProcW.
class Win32Window {
 public:
  using Handler = std::function<std::optional<LRESULT>(UINT message, WPARAM wparam, LPARAM lparam)>;

  [[nodiscard]] static ShellResult<std::unique_ptr<Win32Window>> create(const WindowSpec& spec, Handler handler);
  ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Null once the system has destroyed the window (the user closed it).
  HWND handle() const { return handle_; }

 private:
  explicit Win32Window(Handler handler) : handler_(std::move(handler)) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  Handler handler_;
  HWND handle_ = nullptr;
};

}  // namespace qv::win_shell
