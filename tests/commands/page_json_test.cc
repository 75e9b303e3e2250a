#include "commands/page_json.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "clipboard/clipboard_test_support.h"
#include "commands/recording_event_sink.h"
#include "storage/storage_test_support.h"
#include "support/scoped_time_zone.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing_support::at;
using testing_support::RecordingEventSink;

using testing_support::ScopedTimeZone;

TEST(HistoryEntryJsonTest, MembersInOrderWithLocalTimes) {
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    const char* name;
    StoredEntry entry;
    const char* json;
  };
  const Case cases[] = {
      {"Plain", {1, "hi", OffsetDateTime{at(), {}}, std::nullopt, false, std::nullopt},
       R"({"id":1,"text":"hi","capturedAt":"2024-03-05T09:09:10+01:00","sequence":null,"pinned":false,"expiresAt":null,"textTruncated":false})"},
      {"Full",
       {9007199254740993, "x", OffsetDateTime{at(120ms), {}}, 4294967295u, true,
        OffsetDateTime{at(5us) + std::chrono::days(30), {}}},
       R"({"id":9007199254740993,"text":"x","capturedAt":"2024-03-05T09:09:10.120+01:00","sequence":4294967295,)"
       R"("pinned":true,"expiresAt":"2024-04-04T10:09:10.000005+02:00","textTruncated":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(history_entry_json(c.entry).dump(), c.json);
  }
}

TEST(HistoryEntryJsonTest, TextIsCutAtTheLimitInCodePoints) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes, one code point
  std::string at_limit;
  for (std::uint32_t i = 0; i < kPageTextChars; ++i) at_limit += euro;
  struct Case {
    const char* name;
    std::string text;
    bool listed_cut;  // storage already cut it
    std::size_t want_bytes;
    bool want_cut;
  };
  const Case cases[] = {
      {"AtTheLimit", at_limit, false, at_limit.size(), false},
      {"OneOver", at_limit + "x", false, at_limit.size(), true},
      {"AsciiOver", std::string(kPageTextChars + 10, 'a'), false, kPageTextChars, true},
      {"CutByStorage", "short", true, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoredEntry entry{1, c.text, OffsetDateTime{at(), {}}, std::nullopt, false, std::nullopt};
    entry.text_truncated = c.listed_cut;
    const Json json = history_entry_json(entry);
    EXPECT_EQ(json["text"].get<std::string>().size(), c.want_bytes);
    EXPECT_EQ(json["textTruncated"], c.want_cut);
  }
}

TEST(PageHistoryEventsTest, ForwardsEachReportAsThePagesEvent) {
  testing_support::TempFolder dir;
  LogFile log;
  log.init_folder(dir.path() / "logs");
  RecordingEventSink sink;
  PageHistoryEvents events{sink, log};
  const StoredEntry entry{7, "hi", OffsetDateTime{at(), {}}, std::nullopt, false, std::nullopt};
  const std::vector<std::int64_t> removed{3, 5};

  events.entry_added(entry);
  events.entries_removed(removed);

  ASSERT_EQ(sink.events.size(), 2u);
  EXPECT_EQ(sink.events[0], (std::pair<std::string, std::string>{"history://entry-added",
                                                                  history_entry_json(entry).dump()}));
  EXPECT_EQ(sink.events[1], (std::pair<std::string, std::string>{"history://entries-removed", "[3,5]"}));
  EXPECT_TRUE(clipboard_test::log_lines(dir.path() / "logs").empty());
}

TEST(PageHistoryEventsTest, AnUndeliveredEventIsLogged) {
  testing_support::TempFolder dir;
  LogFile log;
  log.init_folder(dir.path() / "logs");
  RecordingEventSink sink;
  sink.failing = true;
  PageHistoryEvents events{sink, log};
  const std::vector<std::int64_t> removed{3};

  events.entry_added(StoredEntry{7, "hi", OffsetDateTime{at(), {}}, std::nullopt, false, std::nullopt});
  events.entries_removed(removed);

  EXPECT_EQ(clipboard_test::log_lines(dir.path() / "logs"),
            (std::vector<std::string>{
                "[ipc] cannot deliver `history://entry-added` to the frontend: the panel may show a stale history",
                "[ipc] cannot deliver `history://entries-removed` to the frontend: the panel may show a stale history",
            }));
}

}  // namespace
}  // namespace qv
