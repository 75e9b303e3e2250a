#include "commands/history_commands.h"

#include <expected>
#include <string>
#include <vector>

#include "base/try.h"
#include "commands/command_error.h"
#include "commands/page_json.h"
#include "shell/panel_window.h"
#include "storage/history.h"

namespace qv::commands {
namespace {

[[nodiscard]] std::expected<Json, PlainError> list_history(Storage& storage) {
  std::vector<StoredEntry> entries = TRY(query_entries(storage, kHistoryListLimit, kPageTextChars));
  Json list = Json::array();
  list.get_ref<Json::array_t&>().reserve(entries.size());
  for (const StoredEntry& entry : entries) list.push_back(history_entry_json(entry));
  return list;
}

[[nodiscard]] std::expected<Json, PlainError> toggle_pin(Storage& storage, std::int64_t id) {
  return history_entry_json(TRY(toggle_entry_pin(storage, id)));
}

[[nodiscard]] std::expected<void, CommandError> delete_entry(Storage& storage, std::int64_t id) {
  TRY_VOID(remove_entry(storage, id));
  return {};
}

[[nodiscard]] std::expected<std::uint64_t, CommandError> clear_history(Storage& storage) {
  return TRY(clear_entries(storage));
}

// The marker goes up just before the write, because the watcher may see the
// write's update before this returns; a failed write takes it down again.
[[nodiscard]] std::expected<void, CommandError> copy_entry(const CommandContext& context, std::int64_t entry_id) {
  const std::string text = TRY(get_entry_text(*context.storage, entry_id));
  context.pending->set(entry_id, context.steady_clock.now());
  if (auto written = context.clipboard->write_clipboard_text(text); !written) {
    context.pending->clear();
    return std::unexpected(written.error());
  }
  return {};
}

// The whole text of an entry whose listed text was cut, for the page to edit
// (the save-as-snippet form).
[[nodiscard]] std::expected<std::string, CommandError> entry_text(Storage& storage, std::int64_t entry_id) {
  return TRY(get_entry_text(storage, entry_id));
}

[[nodiscard]] std::expected<void, CommandError> hide_panel(WindowHost& windows) {
  TRY_VOID(hide_panel_window(windows));
  return {};
}

}  // namespace

void register_history_commands(CommandDispatcher& dispatcher, const CommandContext& context) {
  // Each body keeps what it uses alive for as long as the dispatcher.
  dispatcher.add("list_history", Runs::kOnCaller,
                 [storage = context.storage] { return list_history(*storage); });
  dispatcher.add("toggle_pin", Runs::kOnCaller, std::tuple{IntegerArg{"id"}},
                 [storage = context.storage](std::int64_t id) { return toggle_pin(*storage, id); });
  dispatcher.add("delete_entry", Runs::kOnCaller, std::tuple{IntegerArg{"id"}},
                 [storage = context.storage](std::int64_t id) { return delete_entry(*storage, id); });
  dispatcher.add("clear_history", Runs::kOnCaller,
                 [storage = context.storage] { return clear_history(*storage); });
  dispatcher.add("copy_entry", Runs::kOnCaller, std::tuple{IntegerArg{"entryId"}},
                 [context](std::int64_t entry_id) { return copy_entry(context, entry_id); });
  dispatcher.add("get_entry_text", Runs::kOnCaller, std::tuple{IntegerArg{"entryId"}},
                 [storage = context.storage](std::int64_t entry_id) { return entry_text(*storage, entry_id); });
  dispatcher.add("hide_panel", Runs::kOnCaller,
                 [&windows = context.windows] { return hide_panel(windows); });
}

}  // namespace qv::commands
