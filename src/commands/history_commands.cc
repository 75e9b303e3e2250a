#include "commands/history_commands.h"

#include <expected>
#include <string>

#include "commands/command_error.h"
#include "storage/history.h"
#include "commands/page_json.h"

namespace qv::commands {
namespace {

using PlainResult = std::expected<Json, std::string>;

PlainResult list_history(Storage& storage) {
  auto entries = query_entries(storage, kHistoryListLimit);
  if (!entries) return std::unexpected(entries.error().message());
  Json list = Json::array();
  list.get_ref<Json::array_t&>().reserve(entries->size());
  for (const StoredEntry& entry : *entries) list.push_back(history_entry_json(entry));
  return list;
}

PlainResult toggle_pin(Storage& storage, std::int64_t id) {
  auto entry = toggle_entry_pin(storage, id);
  if (!entry) return std::unexpected(entry.error().message());
  return history_entry_json(*entry);
}

[[nodiscard]] std::expected<void, CommandError> delete_entry(Storage& storage, std::int64_t id) {
  if (auto removed = remove_entry(storage, id); !removed) {
    return std::unexpected(command_error_from_storage(removed.error()));
  }
  return {};
}

[[nodiscard]] std::expected<std::uint64_t, CommandError> clear_history(Storage& storage) {
  auto deleted = clear_entries(storage);
  if (!deleted) return std::unexpected(command_error_from_storage(deleted.error()));
  return *deleted;
}

// The marker goes up just before the write, because the watcher may see the
// write's update before this returns; a failed write takes it down again.
[[nodiscard]] std::expected<void, CommandError> copy_entry(const CommandContext& context, std::int64_t entry_id) {
  auto text = get_entry_text(*context.storage, entry_id);
  if (!text) return std::unexpected(command_error_from_storage(text.error()));
  context.pending->set(entry_id, context.steady_clock.now());
  if (auto written = context.clipboard->write_clipboard_text(*text); !written) {
    context.pending->clear();
    return std::unexpected(command_error_from_clipboard(written.error()));
  }
  return {};
}

[[nodiscard]] std::expected<void, CommandError> hide_panel(WindowHost& windows) {
  if (auto hidden = hide_panel_window(windows); !hidden) {
    return std::unexpected(command_error_from_window(hidden.error()));
  }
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
  dispatcher.add("hide_panel", Runs::kOnCaller,
                 [&windows = context.windows] { return hide_panel(windows); });
}

}  // namespace qv::commands
