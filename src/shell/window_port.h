// The shell's top-level windows, as the panel logic sees them. Each OS adapter
// (src/platform/<os>/) implements these over its toolkit; tests/fakes/ keeps an
// in-memory one. Every call runs on the main thread.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace qv {

// A failure of the application shell: the shell's own text.
struct ShellError {
  std::string message;
};

template <typename T>
using ShellResult = std::expected<T, ShellError>;

// One top-level window.
class WindowPort {
 public:
  virtual ~WindowPort() = default;
  virtual std::string_view label() const = 0;
  [[nodiscard]] virtual ShellResult<bool> is_visible() = 0;
  [[nodiscard]] virtual ShellResult<bool> is_minimized() = 0;
  [[nodiscard]] virtual ShellResult<void> unminimize() = 0;
  [[nodiscard]] virtual ShellResult<void> show() = 0;
  // Gives the window the keyboard focus and raises it.
  [[nodiscard]] virtual ShellResult<void> set_focus() = 0;
  [[nodiscard]] virtual ShellResult<void> hide() = 0;
};

// What happens to a window that the shell reports to the window-event handler.
class WindowEvent {
 public:
  enum class Kind { kCloseRequested, kFocused, kUnfocused };

  explicit WindowEvent(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  // Keeps the window (and its page) alive after a close request.
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  Kind kind_;
  bool close_prevented_ = false;
};

using WindowEventHandler = std::function<void(WindowPort&, WindowEvent&)>;

// The shell's windows, found by label.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Null when no window has that label.
  virtual WindowPort* find_window(std::string_view label) = 0;
};

}  // namespace qv
