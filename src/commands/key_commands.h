// File: commands/key_commands.h
//
// The page's OpenAI key commands: has_openai_key, test_and_save_openai_key
// (checks a typed key against the API, then stores it; on the worker pool,
// since the check waits on the network) and clear_openai_key. Their failures
// are AiError objects, which have the CommandError form. A key that fails its
// check or its write leaves the key stored earlier in force.
#pragma once

#include "commands/command_context.h"
#include "commands/dispatcher.h"

namespace qv::commands {

void register_key_commands(CommandDispatcher& dispatcher, const CommandContext& context);

}  // namespace qv::commands
