#include "commands/action_commands.h"

#include <cstdint>
#include <expected>
#include <string>

#include "actions/generative.h"
#include "actions/registry.h"
#include "ai/openai_key.h"
#include "base/try.h"
#include "commands/command_error.h"
#include "commands/load_settings.h"
#include "storage/history.h"

namespace qv::commands {
namespace {

[[nodiscard]] std::expected<Json, CommandError> list_available_actions(const CommandContext& context,
                                                                      std::int64_t entry_id) {
  const std::string text = TRY(get_entry_text(*context.storage, entry_id));
  const bool key_present = ai::openai_key_present(*context.credentials);
  const AppSettings settings = TRY(load_settings(*context.storage));
  return Json(actions::applicable_actions(text, !key_present, settings.translation_language));
}

[[nodiscard]] actions::ActionResult run_action(const CommandContext& context, const actions::ActionDefinition& row,
                                               const std::string& text, const AppSettings& settings,
                                               bool key_present) {
  if (!row.generative) return row.run(text);
  return actions::run_generative_action(row, text, settings.translation_language, key_present,
                                        *context.credentials, *context.openai);
}

// The entry, the settings and the key's presence are read for every action,
// before the id is looked up, so a failure there wins over an unknown id.
// Each storage read takes and releases the Storage lock on its own.
[[nodiscard]] std::expected<std::string, CommandError> apply_action(const CommandContext& context,
                                                                   std::int64_t entry_id,
                                                                   const std::string& action_id) {
  const std::string text = TRY(get_entry_text(*context.storage, entry_id));
  const AppSettings settings = TRY(load_settings(*context.storage));
  const bool key_present = ai::openai_key_present(*context.credentials);
  const actions::ActionDefinition* row = TRY(actions::lookup_action(action_id));
  if (!row->applies(text)) return std::unexpected(actions::ActionError::not_applicable(row->id));
  std::string result = TRY(run_action(context, *row, text, settings, key_present));
  // Without the own-copy marker: the watcher records the result as a new entry.
  TRY_VOID(context.clipboard->write_clipboard_text(result));
  return result;
}

// An AI action waits on the network for up to its time-out; it runs where it
// holds up no offline action. Anything else, refused ids included, is quick.
Runs apply_action_route(const Json& args) {
  const auto id = args.is_object() ? args.find("actionId") : args.end();
  if (id == args.end() || !id->is_string()) return Runs::kOnWorker;
  const auto row = actions::lookup_action(id->get_ref<const std::string&>());
  return row && (*row)->generative ? Runs::kOnExchange : Runs::kOnWorker;
}

}  // namespace

void register_action_commands(CommandDispatcher& dispatcher, const CommandContext& context) {
  dispatcher.add("list_available_actions", Runs::kOnCaller, std::tuple{IntegerArg{"entryId"}},
                 [context](std::int64_t entry_id) { return list_available_actions(context, entry_id); });
  dispatcher.add("apply_action", Route(apply_action_route), std::tuple{IntegerArg{"entryId"}, StringArg{"actionId"}},
                 [context](std::int64_t entry_id, const std::string& action_id) {
                   return apply_action(context, entry_id, action_id);
                 });
}

}  // namespace qv::commands
