// File: commands/command_layer.h
//
// What the page's commands work with, and the handler that answers the page.
// The shell needs its handler before set-up has opened the database, so the
// program installs an empty dispatcher on the bridge and set-up registers the
// commands on it, on the main thread, once the database, the own-copy marker
// and the clipboard exist; until then every name is answered as unknown.
// The commands keep what the context shares for the life of the process.
//
// Example (start-up, then set-up):
//   CommandDispatcher commands;
//   config.commands = &commands;
//   ...
//   register_commands(commands, CommandContext{storage, pending, clipboard,
//                                              SteadyClock::real(), shell->windows(),
//                                              shell->launch_at_login()});
#pragma once

#include <memory>

#include "commands/command_context.h"
#include "commands/dispatcher.h"

namespace qv::commands {

// Registers every command of the page. Call on the thread that calls handle().
void register_commands(CommandDispatcher& dispatcher, const CommandContext& context);

// A dispatcher with every command of the page registered.
std::unique_ptr<CommandDispatcher> command_handler(const CommandContext& context);

}  // namespace qv::commands
