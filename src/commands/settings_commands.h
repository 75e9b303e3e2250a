// File: commands/settings_commands.h
//
// The page's settings commands (get_settings, set_setting,
// set_launch_at_startup, set_history_retention_limit). Every failure is a
// plain message; a step that succeeded before a failing one stays done (the
// login registration, the stored limit).
#pragma once

#include "commands/command_context.h"
#include "commands/dispatcher.h"

namespace qv::commands {

void register_settings_commands(CommandDispatcher& dispatcher, const CommandContext& context);

}  // namespace qv::commands
