/*
 * Checks the conversions between instants and text: the UTC form used for storage, the reading of
 * RFC 3339 texts, and the local forms. Expected instants are built in UTC with at(), and tests of
 * local time set their zone through ScopedTimeZone. Parsing keeps the offset beside the instant,
 * which lets format_rfc3339 give back the text that was read.
 */
#include "base/time_text.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "support/scoped_time_zone.h"

namespace qv {
namespace {

using namespace std::chrono;

// All parts are UTC, and ns is the whole fraction of the second: 250'000'000 means .250.
SysTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, long long ns = 0) {
  return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{ns};
}

using testing_support::ScopedTimeZone;

struct StoredCase {
  const char* name;
  SysTime instant;
  const char* want;
};

// The fraction takes three, six or nine digits, the fewest that lose nothing: 250'000'100 ns needs
// all nine.
TEST(TimeText, StoredFormWritesFractionOnlyWhenPresent) {
  const StoredCase cases[] = {
      {"WholeSecond", at(2024, 3, 5, 8, 9, 10), "2024-03-05T08:09:10+00:00"},
      {"Millis", at(2024, 3, 5, 8, 9, 10, 250'000'000), "2024-03-05T08:09:10.250+00:00"},
      {"Micros", at(2024, 3, 5, 8, 9, 10, 250'001'000), "2024-03-05T08:09:10.250001+00:00"},
      {"Nanos", at(2024, 3, 5, 8, 9, 10, 250'000'100), "2024-03-05T08:09:10.250000100+00:00"},
      {"Epoch", SysTime{}, "1970-01-01T00:00:00+00:00"},
      {"LeapDay", at(2024, 2, 29, 23, 59, 59, 999'999'999), "2024-02-29T23:59:59.999999999+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_utc_time_text(c.instant), c.want);
  }
}

TEST(TimeText, StoredTextsSortInTimeOrder) {
  std::string whole = format_utc_time_text(at(2024, 3, 5, 8, 9, 10));
  std::string millis = format_utc_time_text(at(2024, 3, 5, 8, 9, 10, 250'000'000));
  std::string nanos = format_utc_time_text(at(2024, 3, 5, 8, 9, 10, 250'000'100));
  std::string next = format_utc_time_text(at(2024, 3, 5, 8, 9, 11));
  // These are string comparisons. They follow time because '+' sorts before '.' and before the
  // digits: "10+" < "10.250+" < "10.250000100+".
  EXPECT_LT(whole, millis);
  EXPECT_LT(millis, nanos);
  EXPECT_LT(nanos, next);
}

TEST(TimeText, ParsesAnyOffsetToTheSameInstant) {
  struct Case {
    const char* text;
    SysTime instant;
    seconds offset;
  };
  // The instant is the written time minus the offset: 09:39:10.5 less 1:30 (5400 s) is 08:09:10.5,
  // and 23:09:10 plus nine hours is 08:09:10 the next day. A tenth fraction digit is accepted
  // without changing the instant.
  const Case cases[] = {
      {"2024-03-05T08:09:10+00:00", at(2024, 3, 5, 8, 9, 10), 0s},
      {"2024-03-05T08:09:10Z", at(2024, 3, 5, 8, 9, 10), 0s},
      {"2024-03-05t08:09:10z", at(2024, 3, 5, 8, 9, 10), 0s},
      {"2024-03-05T09:39:10.5+01:30", at(2024, 3, 5, 8, 9, 10, 500'000'000), 5400s},
      {"2024-03-04T23:09:10-09:00", at(2024, 3, 5, 8, 9, 10), -32400s},
      {"2024-03-05T08:09:10.1234567891+00:00", at(2024, 3, 5, 8, 9, 10, 123'456'789), 0s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_rfc3339(c.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->instant, c.instant);
    EXPECT_EQ(parsed->offset, c.offset);
  }
}

TEST(TimeText, RejectsWhatIsNotRfc3339) {
  const char* bad[] = {
      "",
      "yesterday",
      "2024-03-05",
      "2024-03-05 08:09:10+00:00",
      "2024-03-05T08:09:10",
      "2024-03-05T08:09:10.+00:00",
      "2024-02-30T08:09:10+00:00",
      "2024-13-05T08:09:10+00:00",
      "2024-03-05T24:00:00+00:00",
      "2024-03-05T08:09:10+0100",
      "2024-03-05T08:09:10+00:00 ",
      "2024-03-05T08:09:10+24:00",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_rfc3339(text).has_value());
  }
}

// An instant counts nanoseconds in 64 bits (1677 to 2262). Dates beyond are
// refused rather than wrapped round to another instant; the first and last
// years accepted parse right with any offset, and show right in local time.
TEST(TimeText, YearsBeyondWhatAnInstantHoldsAreRefused) {
  // The limit applies to the year as written. The end of 1677 and the start of 2262 would fit in
  // 64 bits, but refusing them leaves room for any offset.
  for (const char* text : {"0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "1677-12-31T23:59:59Z",
                           "2262-01-01T00:00:00+00:00", "0000-01-01T00:00:00-23:59"}) {
    SCOPED_TRACE(text);
    auto parsed = parse_rfc3339(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), "year outside 1678 to 2261");
  }
  struct Case {
    const char* text;
    const char* stored;
  };
  // The offset carries these across the year: 1678-01-01 00:00 less 23:59 is 00:01 on the last day
  // of 1677.
  const Case edges[] = {
      {"1678-01-01T00:00:00+23:59", "1677-12-31T00:01:00+00:00"},
      {"2261-12-31T23:59:59.999999999-23:59", "2262-01-01T23:58:59.999999999+00:00"},
  };
  // Fourteen hours more take the later edge to 2 January 2262 in local time, which must still be
  // formatted.
  ScopedTimeZone far_east("Pacific/Kiritimati");  // +14:00
  for (const auto& c : edges) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_rfc3339(c.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(format_utc_time_text(parsed->instant), c.stored);
    EXPECT_EQ(format_rfc3339(*parsed), c.text);
    EXPECT_FALSE(format_rfc3339(to_local(parsed->instant)).empty());
  }
}

TEST(TimeText, LocalFormsUseTheOffsetInForceAtThatInstant) {
  // In a POSIX zone text the sign is reversed: CET-1 lies one hour east of UTC. Summer time runs
  // from the last Sunday of March to the last Sunday of October.
  ScopedTimeZone rome("CET-1CEST,M3.5.0,M10.5.0/3");
  // Winter is +01:00, summer +02:00.
  EXPECT_EQ(format_rfc3339(to_local(at(2025, 1, 7, 13, 5, 9, 250'000'000))), "2025-01-07T14:05:09.250+01:00");
  EXPECT_EQ(format_rfc3339(to_local(at(2025, 7, 7, 12, 5, 9))), "2025-07-07T14:05:09+02:00");
  // The log form drops the fraction, and .999 does not round the second up.
  EXPECT_EQ(format_log_time(at(2025, 3, 7, 13, 5, 9, 999'000'000)), "2025-03-07T14:05:09+01:00");
}

TEST(TimeText, ZeroOffsetIsWrittenAsPlusZero) {
  ScopedTimeZone utc("UTC0");
  EXPECT_EQ(format_log_time(at(2025, 3, 7, 14, 5, 9)), "2025-03-07T14:05:09+00:00");
  // Set while the UTC zone is still in scope; the two are undone in reverse order. On 7 March 2025
  // summer time has not begun there, so the offset is -05:00.
  ScopedTimeZone west("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(format_log_time(at(2025, 3, 7, 14, 5, 9)), "2025-03-07T09:05:09-05:00");
}

TEST(TimeText, StoredTextRoundTrips) {
  // A single nanosecond survives only if all nine digits are written, zeros included, and read
  // back.
  SysTime t = at(2031, 12, 31, 23, 59, 59, 1);
  auto parsed = parse_rfc3339(format_utc_time_text(t));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->instant, t);
}

}  // namespace
}  // namespace qv
