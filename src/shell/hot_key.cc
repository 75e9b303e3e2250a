/*
 * Binds the panel shortcut to a panel toggle; failures go to the notices, since neither function
 * returns one.
 */
#include "shell/hot_key.h"

namespace qv {

void register_hot_key(ShellApp& app) {
  auto registered = app.hot_keys.register_shortcut(
      kPanelShortcut, [&app](const Shortcut& shortcut, HotKeyState state) { handle_hot_key(app, shortcut, state); });
  if (!registered) app.notices.shortcut_not_registered(kPanelShortcut.text(), registered.error().message);
}

void handle_hot_key(ShellApp& app, const Shortcut& /*shortcut*/, HotKeyState state) {
  // Reacting to the release as well would toggle the panel back when the keys come up.
  if (state != HotKeyState::kPressed) return;
  if (auto toggled = toggle_panel_window(app.windows); !toggled) app.notices.window_failed(toggled.error());
}

}  // namespace qv
