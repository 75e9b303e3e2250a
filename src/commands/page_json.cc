#include "commands/page_json.h"

#include "snippets/template.h"

namespace qv {

Json history_entry_json(const StoredEntry& entry) {
  Json json = Json::object();
  json["id"] = entry.id;
  json["text"] = entry.text;
  json["capturedAt"] = format_rfc3339(to_local(entry.captured_at.instant));
  json["sequence"] = entry.sequence ? Json(*entry.sequence) : Json(nullptr);
  json["pinned"] = entry.pinned;
  json["expiresAt"] = entry.expires_at ? Json(format_rfc3339(to_local(entry.expires_at->instant))) : Json(nullptr);
  return json;
}

Json snippet_json(const StoredSnippet& snippet) {
  Json json = Json::object();
  json["id"] = snippet.id;
  json["name"] = snippet.name;
  json["variables"] = snippets::template_variables(snippet.template_text);
  json["createdAt"] = format_rfc3339(to_local(snippet.created_at.instant));
  return json;
}

void PageHistoryEvents::entry_added(const StoredEntry& entry) { emit(kEntryAddedEvent, history_entry_json(entry)); }

void PageHistoryEvents::entries_removed(std::span<const std::int64_t> ids) {
  Json list = Json::array();
  for (std::int64_t id : ids) list.push_back(id);
  emit(kEntriesRemovedEvent, list);
}

void PageHistoryEvents::emit(std::string_view event, const Json& payload) {
  if (!sink_.emit(event, payload)) log_.log_notice(AppNotice::event_not_delivered(event));
}

}  // namespace qv
