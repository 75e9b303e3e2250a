/*
 * Fills a dispatcher with the page's commands, one group at a time; names must be unique across
 * the groups, since add_command asserts on a repeat.
 */
#include "commands/command_layer.h"

#include "commands/action_commands.h"
#include "commands/history_commands.h"
#include "commands/settings_commands.h"
#include "commands/snippet_commands.h"
#include "commands/key_commands.h"

namespace qv::commands {

void register_commands(CommandDispatcher& dispatcher, const CommandContext& context) {
  register_history_commands(dispatcher, context);
  register_settings_commands(dispatcher, context);
  register_snippet_commands(dispatcher, context);
  register_action_commands(dispatcher, context);
  register_key_commands(dispatcher, context);
}

// The caller owns the result; destroying it joins the workers, so whatever the replies reach must
// outlive it.
std::unique_ptr<CommandDispatcher> command_handler(const CommandContext& context) {
  auto dispatcher = std::make_unique<CommandDispatcher>();
  register_commands(*dispatcher, context);
  return dispatcher;
}

}  // namespace qv::commands
