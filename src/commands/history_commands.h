// File: commands/history_commands.h
//
// The page's history commands (list_history, toggle_pin, delete_entry,
// clear_history, copy_entry, hide_panel) and the "history://entry-added"
// event the watcher sends after each capture.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "clipboard/watcher.h"
#include "commands/command_error.h"
#include "commands/command_layer.h"
#include "platform/ports/event_sink.h"
#include "storage/history.h"

namespace qv::commands {

// How many unpinned entries the panel lists.
inline constexpr std::uint32_t kHistoryListLimit = 200;

void register_history_commands(CommandDispatcher& dispatcher, const CommandContext& context);

}  // namespace qv::commands
