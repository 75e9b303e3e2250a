// File: commands/page_json.h
//
// What the page sees of the history and the snippets, in one place: the JSON
// form of a history entry (list_history, toggle_pin and the entry-added event)
// and of a snippet, the names of the two events, and the observer that
// forwards the watcher's and the sweeper's reports to the page as those events.
//
// A history entry reads: id, text, capturedAt, sequence, pinned, expiresAt,
// textTruncated, in that order; times as RFC 3339 in the local offset in force
// at that instant; sequence and expiresAt null when absent. The text is at most
// kPageTextChars code points (what the page shows and searches); textTruncated
// says a longer text was cut, which the page then fetches whole only when it
// needs it (get_entry_text). So a history of huge texts never crosses whole. "history://entries-removed" carries
// a JSON array of ids.
//
// Example (start-up):
//   auto events = std::make_shared<PageHistoryEvents>(shell.events());
//   start_watcher(WatcherContext{clipboard, events, pending, storage});
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/event_sink.h"
#include "base/json.h"
#include "clipboard/history_events.h"
#include "log/log.h"
#include "storage/history.h"
#include "storage/snippets.h"

namespace qv {

inline constexpr std::string_view kEntryAddedEvent = "history://entry-added";
inline constexpr std::string_view kEntriesRemovedEvent = "history://entries-removed";

inline constexpr std::uint32_t kPageTextChars = 64 * 1024;

// Cuts the text to kPageTextChars code points when the entry holds more.
[[nodiscard]] Json history_entry_json(const StoredEntry& entry);

// A snippet as the page lists it: id, name, variables (its placeholder names,
// each once, in order of first use), createdAt in the local offset. The
// template stays on this side.
[[nodiscard]] Json snippet_json(const StoredSnippet& snippet);

// Sends each report to the page. A delivery that fails is logged
// (EventNotDelivered); the history itself has changed either way.
class PageHistoryEvents final : public HistoryEvents {
 public:
  // `sink` must outlive this observer.
  explicit PageHistoryEvents(EventSink& sink, LogFile& log = process_log()) : sink_(sink), log_(log) {}

  // HistoryEvents overrides:
  void entry_added(const StoredEntry& entry) override;
  void entries_removed(std::span<const std::int64_t> ids) override;

 private:
  void emit(std::string_view event, const Json& payload);

  EventSink& sink_;
  LogFile& log_;
};

}  // namespace qv
