/*
 * Turns one history row into a JSON object, taking each time from its instant; text_truncated is
 * left out, so the object alone cannot show a cut.
 */
#include "storage/history_entry_json.h"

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

}  // namespace qv
