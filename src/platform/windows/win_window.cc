/*
 * Creates windows whose messages reach a std::function, and turns system error codes into
 * ShellError text. Win32Window::create registers the class, then passes the new object's address
 * through CreateWindowExW; procedure stores it in the window's GWLP_USERDATA slot and looks it up
 * there for later messages. Object and window can end in either order: the destructor clears the
 * slot before destroying the window, and WM_NCDESTROY clears handle_ when the window goes first.
 */
#include "platform/windows/win_window.h"

#include <fmt/format.h>

#include "platform/windows/win_handle.h"

namespace qv::win_shell {

std::string system_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD units = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // FormatMessageW allocated this text with LocalAlloc, so LocalFree must release it. On failure
  // buffer stays null and units is 0, which ends as "unknown error".
  const LocalMemory<wchar_t> owned(buffer);
  std::wstring text(buffer != nullptr ? buffer : L"", units);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return text.empty() ? std::string("unknown error") : to_utf8(text);
}

ShellError os_error(std::string_view what, DWORD code) {
  return ShellError{fmt::format("{}: {} (os error {})", what, system_text(code), code)};
}

ShellError last_os_error(std::string_view what) { return os_error(what, GetLastError()); }

std::wstring current_executable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD units = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (units == 0) return {};
    // A return equal to the buffer size means the path was cut, so only a smaller count is a full
    // path; 260 units grow to 520, then 1040.
    if (units < path.size()) {
      path.resize(units);
      return path;
    }
    path.resize(path.size() * 2);  // Truncated: a long path.
  }
}

ShellResult<std::unique_ptr<Win32Window>> Win32Window::create(const WindowSpec& spec, Handler handler) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &Win32Window::procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<const wchar_t*>(IDC_ARROW));
  BrushHandle background(spec.background);
  window_class.hbrBackground = background.get();
  window_class.lpszClassName = spec.class_name;
  if (RegisterClassExW(&window_class) != 0) {
    background.release();  // the class keeps it
  } else {
    // Read before the brush is deleted, since that call may overwrite the thread's last error.
    const DWORD error = GetLastError();
    // The class keeps the brush it was first registered with; this one goes.
    background.reset();
    // A second window of the same class lands here and carries on with the class already
    // registered.
    if (error != ERROR_CLASS_ALREADY_EXISTS) {
      return std::unexpected(os_error("cannot register the window class " + to_utf8(spec.class_name), error));
    }
  }

  std::unique_ptr<Win32Window> window(new Win32Window(std::move(handler)));
  const HWND parent = spec.message_only ? HWND_MESSAGE : nullptr;
  const int width = spec.width > 0 ? spec.width : CW_USEDEFAULT;
  const int height = spec.height > 0 ? spec.height : CW_USEDEFAULT;
  // The procedure learns its object from WM_NCCREATE, before any other message.
  const HWND handle = CreateWindowExW(spec.ex_style, spec.class_name, spec.title.c_str(), spec.style, CW_USEDEFAULT,
                                      CW_USEDEFAULT, width, height, parent, nullptr, instance, window.get());
  if (handle == nullptr) return std::unexpected(last_os_error("cannot create the window " + to_utf8(spec.class_name)));
  return window;
}

Win32Window::~Win32Window() {
  if (handle_ == nullptr) return;
  // Messages sent while the window is torn down no longer reach this object.
  SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
  DestroyWindow(handle_);
}

LRESULT CALLBACK Win32Window::procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* window = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    window->handle_ = handle;
    SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  // Null until WM_NCCREATE has stored the object and again once teardown has cleared it; messages
  // at those times get default handling.
  auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
  if (window == nullptr) return DefWindowProcW(handle, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    // With handle_ null the destructor returns early instead of destroying a window that is
    // already gone.
    window->handle_ = nullptr;
    SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
    return DefWindowProcW(handle, message, wparam, lparam);
  }
  if (std::optional<LRESULT> handled = window->handler_(message, wparam, lparam)) return *handled;
  return DefWindowProcW(handle, message, wparam, lparam);
}

}  // namespace qv::win_shell
