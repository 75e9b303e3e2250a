// The panel window "main": finding, showing, hiding and toggling it, and the
// shell callbacks that do so (close request, second start). Main thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "shell/window_port.h"

namespace qv {

inline constexpr std::string_view kPanelLabel = "main";

// The failure of a panel operation.
class WindowError {
 public:
  enum class Kind : std::uint8_t { kWindowNotFound, kShell };

  static WindowError not_found(std::string_view label) { return WindowError(Kind::kWindowNotFound, label, {}); }
  // Implicit, so a shell failure passes up through TRY as it is.
  WindowError(ShellError error) : WindowError(Kind::kShell, {}, std::move(error)) {}  // NOLINT

  Kind kind() const { return kind_; }
  // "WindowNotFound" or "Shell".
  std::string_view kind_name() const;
  // "finestra `main` non trovata", or the shell's own text.
  std::string message() const;
  // The kind the page receives: "window".
  std::string_view page_kind() const;

 private:
  WindowError(Kind kind, std::string_view label, ShellError shell)
      : kind_(kind), label_(label), shell_(std::move(shell)) {}

  Kind kind_;
  std::string label_;  // kWindowNotFound only.
  ShellError shell_;   // kShell only.
};

using WindowResult = std::expected<void, WindowError>;

// Receives the failures that the shell callbacks cannot hand to anyone; the
// program logs them.
class ShellNotices {
 public:
  virtual ~ShellNotices() = default;
  virtual void window_failed(const WindowError& error) = 0;
  virtual void shortcut_not_registered(std::string_view shortcut, std::string_view error) = 0;
};

[[nodiscard]] std::expected<WindowPort*, WindowError> find_panel_window(WindowHost& windows);
// Un-minimises (when minimised), shows and focuses the window.
[[nodiscard]] WindowResult show_window(WindowPort& window);
[[nodiscard]] WindowResult show_panel_window(WindowHost& windows);
[[nodiscard]] WindowResult hide_panel_window(WindowHost& windows);
// Hidden or minimised: shown and focused; otherwise hidden.
[[nodiscard]] WindowResult toggle_panel_window(WindowHost& windows);

// A close request of "main" becomes a hide; everything else is ignored.
void handle_window_event(WindowHost& windows, ShellNotices& notices, WindowPort& window, WindowEvent& event);
// Another start of the program shows the panel, whatever its arguments.
void handle_second_start(WindowHost& windows, ShellNotices& notices, std::span<const std::string> args,
                         std::string_view cwd);

}  // namespace qv
