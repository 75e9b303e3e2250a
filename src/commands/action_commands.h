// File: commands/action_commands.h
//
// The page's action commands: list_available_actions (which of the thirteen
// actions apply to an entry) and apply_action (run one, put the result on the
// clipboard and answer it). apply_action runs on the worker pool, because an
// AI action waits on the network; the Storage lock is held only for its two
// reads, never across the exchange.
#pragma once

#include "commands/command_context.h"
#include "commands/dispatcher.h"

namespace qv::commands {

void register_action_commands(CommandDispatcher& dispatcher, const CommandContext& context);

}  // namespace qv::commands
