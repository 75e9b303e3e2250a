/*
 * Shows, hides and toggles the panel through the window port. Each panel operation looks the
 * window up by label again, so no pointer is kept between calls. The first step that fails ends
 * the operation and comes back as a WindowError. The two callbacks at the end have no caller to
 * answer, so they pass that error to the notices.
 */
#include "shell/panel_window.h"

#include <fmt/format.h>

#include "base/error_form.h"
#include "base/try.h"

namespace qv {

namespace {

using namespace fmt::literals;
using Label = decltype("label"_a = std::string_view());
using Shell = decltype("shell"_a = std::string_view());  // the window system's own text

constexpr ErrorForms<WindowError::Kind::kShell, Label, Shell> kWindowForms{{{
    {WindowError::Kind::kWindowNotFound, "WindowNotFound", "window", "finestra `{label}` non trovata"},
    {WindowError::Kind::kShell, "Shell", "window", "{shell}"},
}}};

}  // namespace

std::string_view WindowError::kind_name() const { return kWindowForms[kind_].name; }

std::string WindowError::message() const {
  return kWindowForms.format(kind_, Label(label_), Shell(shell_.message));
}

std::string_view WindowError::page_kind() const { return kWindowForms[kind_].page_kind; }

std::expected<WindowPort*, WindowError> find_panel_window(WindowHost& windows) {
  WindowPort* window = windows.find_window(kPanelLabel);
  if (window == nullptr) return std::unexpected(WindowError::not_found(kPanelLabel));
  return window;
}

WindowResult show_window(WindowPort& window) {
  // The order matters: restore, show, then focus. A failure skips the remaining steps, so focus is
  // never requested for a window that could not be shown.
  if (TRY(window.is_minimized())) TRY_VOID(window.unminimize());
  TRY_VOID(window.show());
  TRY_VOID(window.set_focus());
  return {};
}

WindowResult show_panel_window(WindowHost& windows) {
  WindowPort* window = TRY(find_panel_window(windows));
  return show_window(*window);
}

WindowResult hide_panel_window(WindowHost& windows) {
  WindowPort* window = TRY(find_panel_window(windows));
  TRY_VOID(window->hide());
  return {};
}

// The minimised state is asked only when the window is visible. A window that is visible yet
// minimised goes to show_window, so a toggle restores it instead of hiding it.
WindowResult toggle_panel_window(WindowHost& windows) {
  WindowPort* window = TRY(find_panel_window(windows));
  // Being covered or unfocused does not count: a visible, restored panel hides.
  if (!TRY(window->is_visible()) || TRY(window->is_minimized())) return show_window(*window);
  TRY_VOID(window->hide());
  return {};
}

void handle_window_event(WindowHost& windows, ShellNotices& notices, WindowPort& window, WindowEvent& event) {
  if (window.label() != kPanelLabel || event.kind() != WindowEvent::Kind::kCloseRequested) return;
  // The page keeps its state while hidden, so the window is never really closed.
  event.prevent_close();
  // The close is already prevented at this point, so if hiding fails the window stays open and the
  // failure is reported.
  if (auto hidden = hide_panel_window(windows); !hidden) notices.window_failed(hidden.error());
}

void handle_second_start(WindowHost& windows, ShellNotices& notices, std::span<const std::string> /*args*/,
                         std::string_view /*cwd*/) {
  if (auto shown = show_panel_window(windows); !shown) notices.window_failed(shown.error());
}

}  // namespace qv
