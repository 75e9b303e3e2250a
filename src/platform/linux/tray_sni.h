// A StatusNotifierItem with a com.canonical.dbusmenu menu, exported on the
// session bus and registered with the StatusNotifierWatcher.
#pragma once

#include <memory>
#include <string>

#include "platform/linux/tray_menu_gtk.h"
#include "shell/tray_port.h"

typedef struct _GDBusConnection GDBusConnection;

namespace qv::linux_shell {

inline constexpr const char* kSniWatcher = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kSniItemPath = "/StatusNotifierItem";
inline constexpr const char* kSniMenuPath = "/MenuBar";

// True when a StatusNotifierWatcher owns its name on `bus`.
bool status_notifier_watcher_present(GDBusConnection* bus);

// Exports the item and registers it; the error is the bus's own text.
[[nodiscard]] ShellResult<std::unique_ptr<TrayIcon>> make_status_notifier_icon(GDBusConnection* bus, TraySpec spec);

}  // namespace qv::linux_shell
