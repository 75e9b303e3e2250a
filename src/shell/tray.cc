/*
 * Builds the tray icon and routes its events to the panel and the event loop. create_tray reports
 * failure to its caller, whereas the two handlers run later from the shell and send window
 * failures to the notices. Both the menu and the icon act through the panel functions, so they
 * follow the same show and toggle rules as the hot key.
 */
#include "shell/tray.h"

#include <fmt/format.h>

#include "base/error_form.h"
#include "base/try.h"

namespace qv {

namespace {

using namespace fmt::literals;
using Shell = decltype("shell"_a = std::string_view());  // the tray system's own text

constexpr ErrorForms<TrayError::Kind::kShell, Shell> kTrayForms{{{
    {TrayError::Kind::kMissingIcon, "MissingIcon", "", "nessuna icona di default da usare nella tray"},
    {TrayError::Kind::kShell, "Shell", "", "{shell}"},
}}};

}  // namespace

std::string_view TrayError::kind_name() const { return kTrayForms[kind_].name; }

std::string TrayError::message() const {
  return kTrayForms.format(kind_, Shell(shell_.message));
}

std::expected<void, TrayError> create_tray(ShellApp& app) {
  TraySpec spec;
  spec.menu = {{std::string(kShowItem), "Mostra Quorvik", true}, {std::string(kQuitItem), "Esci", true}};
  // A missing image and an image without pixels count as the same failure, found before the tray
  // port is called.
  if (app.default_icon == nullptr || app.default_icon->pixels.empty()) {
    return std::unexpected(TrayError::missing_icon());
  }
  spec.id = kTrayId;
  spec.icon = *app.default_icon;
  spec.tooltip = kTrayTooltip;
  spec.menu_on_left_click = false;
  // Both handlers hold app by reference and run long after this function returns, so app must
  // outlive the tray icon.
  spec.on_menu = [&app](const TrayMenuEvent& event) { handle_tray_menu(app, event); };
  spec.on_icon = [&app](const TrayIconEvent& event) { handle_tray_icon(app, event); };
  TRY_VOID(app.tray.create_tray(std::move(spec)));
  return {};
}

void handle_tray_menu(ShellApp& app, const TrayMenuEvent& event) {
  if (event.id == kShowItem) {
    if (auto shown = show_panel_window(app.windows); !shown) app.notices.window_failed(shown.error());
  } else if (event.id == kQuitItem) {
    // Nothing is flushed first: the database, the threads and the page end with the process.
    app.loop.quit(0);
  }
}

void handle_tray_icon(ShellApp& app, const TrayIconEvent& event) {
  using E = TrayIconEvent;
  // A click reports a press and a release; acting on the release alone gives one toggle per click.
  if (event.kind != E::Kind::kClick || event.button != E::Button::kLeft || event.state != E::ButtonState::kUp) return;
  if (auto toggled = toggle_panel_window(app.windows); !toggled) app.notices.window_failed(toggled.error());
}

}  // namespace qv
