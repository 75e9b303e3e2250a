// The global hot key Ctrl+Alt+V, which toggles the panel on press.
#pragma once

#include "shell/shell_app.h"
#include "shell/hot_key_port.h"

namespace qv {

inline constexpr Shortcut kPanelShortcut{Shortcut::kControl | Shortcut::kAlt, 'V'};

// A refusal (another program holds the combination) is reported once through
// the notices; the program then goes on without a hot key.
void register_hot_key(ShellApp& app);
void handle_hot_key(ShellApp& app, const Shortcut& shortcut, HotKeyState state);

}  // namespace qv
