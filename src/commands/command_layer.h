// File: commands/command_layer.h
//
// What the page's commands work with, and the handler set-up installs on the
// page bridge. Set-up builds the context once the database, the own-copy
// marker and the clipboard exist; the handler keeps it for the life of the
// process.
//
// Example (set-up):
//   CommandContext context{.storage = storage, .pending = pending, .clipboard = clipboard,
//                          .steady_clock = SteadyClock::real(), .windows = shell.windows()};
//   std::unique_ptr<CommandHandler> handler = command_handler(context);
#pragma once

#include <memory>

#include "app/panel_window.h"
#include "clipboard/clipboard_access.h"
#include "clipboard/pending_copy.h"
#include "commands/dispatcher.h"
#include "storage/storage.h"

namespace qv::commands {

struct CommandContext {
  std::shared_ptr<Storage> storage;
  // The own-copy marker, shared with the clipboard watcher.
  std::shared_ptr<PendingCopy> pending;
  // Writes the clipboard; shared with the watcher, which reads through it.
  std::shared_ptr<ClipboardAccess> clipboard;
  // The clock the watcher measures the own-copy window with.
  const SteadyClock& steady_clock;
  // The shell's windows; used on the main thread only.
  WindowHost& windows;
};

// The dispatcher with every command of the page registered.
std::unique_ptr<CommandDispatcher> command_handler(const CommandContext& context);

}  // namespace qv::commands
