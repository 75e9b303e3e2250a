// File: base/time_text.h
//
// The text forms of instants used across the program:
//  - the stored form: UTC, "+00:00", a fraction of 3, 6 or 9 digits only when
//    the instant has one, never "Z"; text order is time order;
//  - the page form: the same layout in the local offset in force at that instant;
//  - the log form: local time to whole seconds with its offset.
// Parsing accepts any RFC 3339 date-time with any offset.
//
// Example:
//   std::string stored = format_utc_time_text(clock.now());
//   auto parsed = parse_rfc3339(stored);            // OffsetDateTime or error text
//   std::string page = format_rfc3339(to_local(parsed->instant));
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace qv {

// An instant and the UTC offset it is shown in (wall clock = instant + offset).
struct OffsetDateTime {
  SysTime instant;
  std::chrono::seconds offset{0};

  friend bool operator==(const OffsetDateTime&, const OffsetDateTime&) = default;
};

// The stored form, e.g. "2024-03-05T08:09:10.250+00:00".
std::string format_utc_time_text(SysTime instant);

// The same layout in the given offset, e.g. "2024-03-05T09:09:10.250+01:00".
std::string format_rfc3339(const OffsetDateTime& time);

// The log form: whole seconds, local offset, e.g. "2025-03-07T14:05:09+01:00".
std::string format_log_time(SysTime instant);

// Parses an RFC 3339 date-time ("T" or "t", "Z", "z" or a numeric offset, any
// number of fraction digits, at most nanoseconds kept) whose year lies in
// 1678 to 2261, the years an instant can hold. The error is a short English
// description of what did not parse.
[[nodiscard]] std::expected<OffsetDateTime, std::string> parse_rfc3339(std::string_view text);

// The instant in the machine's time zone, with the offset in force at that instant.
OffsetDateTime to_local(SysTime instant);

}  // namespace qv
