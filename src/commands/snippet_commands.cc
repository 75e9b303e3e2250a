/*
 * Checks, stores, lists, fills and deletes snippets for the page. Creation validates name and
 * template before touching storage, and answers with the same JSON form the list uses. Filling
 * reads the template by id, measures the result, builds it, writes it to the clipboard and returns
 * it; a failure at one step stops the later ones.
 */
#include "commands/snippet_commands.h"

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/try.h"
#include "clipboard/clipboard_access.h"
#include "commands/command_error.h"
#include "commands/page_json.h"
#include "storage/snippets.h"
#include "text/unicode_text.h"

namespace qv::commands {

// The result is a view into `name`, not a copy, so the caller must keep that buffer alive while
// using it. The first check that fails decides the error: a blank name with a blank template
// reports the empty name.
std::expected<std::string_view, snippets::SnippetError> check_new_snippet(std::string_view name,
                                                                          std::string_view template_text) {
  const std::string_view trimmed = text::trim(name);
  if (trimmed.empty()) return std::unexpected(snippets::SnippetError::empty_name());
  // Counted in code points after trimming, so an accented letter stored as two bytes costs one and
  // outer spaces cost nothing. A name exactly at the limit passes.
  if (text::count_code_points_up_to(trimmed, snippets::kMaxSnippetNameLength) > snippets::kMaxSnippetNameLength) {
    return std::unexpected(snippets::SnippetError::name_too_long());
  }
  if (text::is_blank(template_text)) return std::unexpected(snippets::SnippetError::empty_template());
  return trimmed;
}

namespace {

// The template is stored as typed: its outer white space may be part of the text.
[[nodiscard]] std::expected<Json, CommandError> create_snippet(Storage& storage, const std::string& name,
                                                               const std::string& template_text) {
  // Returns before the insert when a check fails, so a rejected snippet leaves no row. `trimmed`
  // points into `name`, which outlives the insert.
  const std::string_view trimmed = TRY(check_new_snippet(name, template_text));
  return snippet_json(TRY(insert_snippet(storage, trimmed, template_text)));
}

[[nodiscard]] std::expected<Json, PlainError> list_snippets(Storage& storage) {
  const std::vector<StoredSnippet> snippets = TRY(query_snippets(storage));
  // Starts as an array rather than a default Json, so having no snippets gives [] and not null.
  Json list = Json::array();
  list.get_ref<Json::array_t&>().reserve(snippets.size());
  for (const StoredSnippet& snippet : snippets) list.push_back(snippet_json(snippet));
  return list;
}

// The clipboard is written only once the whole template is filled. No own-copy
// marker: the filled text is new, so the watcher records it as a new entry.
[[nodiscard]] std::expected<std::string, CommandError> fill_snippet(const CommandContext& context, std::int64_t id,
                                                                    const snippets::TemplateValues& values) {
  const std::string template_text = TRY(get_snippet_template(*context.storage, id));
  // Measured before it is built: a text no capture would take is never made,
  // however many times a long value repeats.
  const std::size_t units = TRY(snippets::filled_utf16_length(template_text, values));
  // A text of exactly kMaxClipboardTextUnits still goes through; one unit more is refused, with
  // both numbers in the message.
  if (units > kMaxClipboardTextUnits) {
    return std::unexpected(CommandError(
        "clipboard", fmt::format("the filled text is too long for the clipboard: {} UTF-16 units, at most {}", units,
                                 kMaxClipboardTextUnits)));
  }
  std::string filled = TRY(snippets::fill_template(template_text, values));
  // A failed write returns its error instead of the text, so the page gets the filled text only
  // after the write succeeded.
  TRY_VOID(context.clipboard->write_clipboard_text(filled));
  return filled;
}

[[nodiscard]] std::expected<void, CommandError> delete_snippet(Storage& storage, std::int64_t id) {
  TRY_VOID(remove_snippet(storage, id));
  return {};
}

}  // namespace

// The bodies capture copies, not a reference to the `context` parameter, because they run long
// after this function returns. fill_snippet copies the whole context since it needs both storage
// and clipboard.
void register_snippet_commands(CommandDispatcher& dispatcher, const CommandContext& context) {
  dispatcher.add("create_snippet", Runs::kOnCaller, std::tuple{StringArg{"name"}, StringArg{"template"}},
                 [storage = context.storage](const std::string& name, const std::string& template_text) {
                   return create_snippet(*storage, name, template_text);
                 });
  dispatcher.add("list_snippets", Runs::kOnCaller, [storage = context.storage] { return list_snippets(*storage); });
  dispatcher.add("fill_snippet", Runs::kOnCaller, std::tuple{IntegerArg{"id"}, StringMapArg{"values"}},
                 [context](std::int64_t id, const snippets::TemplateValues& values) {
                   return fill_snippet(context, id, values);
                 });
  dispatcher.add("delete_snippet", Runs::kOnCaller, std::tuple{IntegerArg{"id"}},
                 [storage = context.storage](std::int64_t id) { return delete_snippet(*storage, id); });
}

}  // namespace qv::commands
