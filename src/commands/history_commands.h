// File: commands/history_commands.h
//
// The page's history commands (list_history, toggle_pin, delete_entry,
// clear_history, copy_entry, hide_panel).
#pragma once

#include <cstdint>

#include "commands/command_context.h"
#include "commands/dispatcher.h"

namespace qv::commands {

// How many unpinned entries the panel lists.
inline constexpr std::uint32_t kHistoryListLimit = 200;

void register_history_commands(CommandDispatcher& dispatcher, const CommandContext& context);

}  // namespace qv::commands
