/*
 * Builds the JSON the page receives for entries and snippets, and sends the history events that
 * carry it. Entry text passes through one code point cut, so a listed entry and an entry-added
 * event obey the same limit.
 */
#include "commands/page_json.h"

#include "snippets/template.h"

namespace qv {

namespace {

// The first `max` code points of UTF-8 text (counted as SQLite's substr counts
// them: every byte that does not continue a sequence starts one).
std::string_view code_point_prefix(std::string_view text, std::size_t max) {
  // Code points never outnumber bytes, so a text this short needs no scan.
  if (text.size() <= max) return text;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Cuts only where a new code point starts. With max 2, "aéb" (4 bytes) counts a and é, skips
    // é's second byte, and stops at b: the first 3 bytes remain.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == max) return text.substr(0, i);
  }
  return text;
}

}  // namespace

Json history_entry_json(const StoredEntry& entry) {
  const std::string_view text = code_point_prefix(entry.text, kPageTextChars);
  Json json = Json::object();
  json["id"] = entry.id;
  json["text"] = text;
  json["capturedAt"] = format_rfc3339(to_local(entry.captured_at.instant));
  json["sequence"] = entry.sequence ? Json(*entry.sequence) : Json(nullptr);
  json["pinned"] = entry.pinned;
  json["expiresAt"] = entry.expires_at ? Json(format_rfc3339(to_local(entry.expires_at->instant))) : Json(nullptr);
  // The entry may arrive already cut by the query, or whole and cut here; either one sets the
  // flag.
  json["textTruncated"] = entry.text_truncated || text.size() < entry.text.size();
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
