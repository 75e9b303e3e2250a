/*
 * Turns instants into date-time text and parses such text back. The formatters share
 * format_fields, which adds the offset to the instant and splits the sum into calendar and clock
 * fields; they differ only in the offset they pass and in whether the fraction is kept. The parser
 * walks the text once, left to right, through a Cursor, checks date and time ranges only after the
 * whole shape has matched, and subtracts the offset to get the instant.
 */
#include "base/time_text.h"

#include <ctime>

#include <fmt/format.h>

namespace qv {
namespace {

using std::chrono::days;
using std::chrono::floor;
using std::chrono::hh_mm_ss;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr int kFirstYear = 1678;
constexpr int kLastYear = 2261;

// Uses the shortest of 3, 6 or 9 digits that loses nothing: 250'000'000 gives ".250", 250'000
// gives ".000250" and 1'500 gives ".000001500". With a "+00:00" ending the mixed lengths still
// sort by time, because '+' comes before both '.' and the digits.
void append_fraction(std::string& out, long long nanos) {
  if (nanos == 0) return;
  if (nanos % 1'000'000 == 0) {
    fmt::format_to(std::back_inserter(out), ".{:03}", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0) {
    fmt::format_to(std::back_inserter(out), ".{:06}", nanos / 1'000);
  } else {
    fmt::format_to(std::back_inserter(out), ".{:09}", nanos);
  }
}

void append_offset(std::string& out, seconds offset) {
  long long total = offset.count();
  char sign = total < 0 ? '-' : '+';
  // The sign is already kept aside; dividing a negative total would put a minus into both parts.
  // -19800 gives "-05:30".
  if (total < 0) total = -total;
  fmt::format_to(std::back_inserter(out), "{}{:02}:{:02}", sign, total / 3600, total / 60 % 60);
}

// Wall-clock fields of instant + offset, with the sub-second part kept aside.
std::string format_fields(SysTime instant, seconds offset, bool with_fraction) {
  SysTime wall = instant + offset;
  // Rounds down, not towards zero, so the time of day is never negative: one nanosecond before
  // 1970 falls on 1969-12-31 at 23:59:59.999999999.
  sys_days day = floor<days>(wall);
  year_month_day ymd{day};
  hh_mm_ss<nanoseconds> hms{wall - day};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  if (with_fraction) append_fraction(out, hms.subseconds().count());
  append_offset(out, offset);
  return out;
}

seconds local_offset_at(SysTime instant) {
  // std::tm has no fraction, so the same floored value is converted here and subtracted at the
  // end; otherwise a fraction would leak into the offset.
  const auto whole = floor<seconds>(instant);
  std::time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(whole));
  std::tm tm{};
  // Without local fields the offset falls back to zero, and the time is shown in UTC.
  if (localtime_r(&t, &tm) == nullptr) return seconds{0};
  // The local wall-clock fields read as if they were UTC, less the instant itself:
  // the offset, without tm_gmtoff (which Windows' C runtime does not have).
  const sys_days day = std::chrono::year{tm.tm_year + 1900} / (tm.tm_mon + 1) / tm.tm_mday;
  const auto wall = day + std::chrono::hours{tm.tm_hour} + std::chrono::minutes{tm.tm_min} + seconds{tm.tm_sec};
  return wall - whole;
}

// Reads forward over text it does not own, so the text must outlive it. take and take_any move
// only on a match, so alternatives can be tried in turn.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // Needs exactly `count` digits and leaves further ones for the next step. After a failure the
  // digits already read stay consumed, so the caller has to give up rather than try another form.
  bool digits(int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
      if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') return false;
      value = value * 10 + (text_[pos_++] - '0');
    }
    return true;
  }
  bool take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool take_any(std::string_view chars) {
    if (pos_ < text_.size() && chars.find(text_[pos_]) != std::string_view::npos) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool at_digit() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
  // Has no bounds check: call it only after at_digit() returned true.
  char next() { return text_[pos_++]; }
  bool done() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string format_utc_time_text(SysTime instant) { return format_fields(instant, seconds{0}, true); }

std::string format_rfc3339(const OffsetDateTime& time) { return format_fields(time.instant, time.offset, true); }

std::string format_log_time(SysTime instant) { return format_fields(instant, local_offset_at(instant), false); }

OffsetDateTime to_local(SysTime instant) { return {instant, local_offset_at(instant)}; }

std::expected<OffsetDateTime, std::string> parse_rfc3339(std::string_view text) {
  auto fail = [](std::string_view why) { return std::unexpected(std::string(why)); };
  Cursor in(text);
  int year, month, day, hour, minute, second;
  if (!in.digits(4, year) || !in.take('-') || !in.digits(2, month) || !in.take('-') || !in.digits(2, day)) {
    return fail("input is not a date in the form YYYY-MM-DD");
  }
  if (!in.take_any("Tt")) return fail("missing the T between date and time");
  if (!in.digits(2, hour) || !in.take(':') || !in.digits(2, minute) || !in.take(':') || !in.digits(2, second)) {
    return fail("input is not a time in the form hh:mm:ss");
  }
  long long nanos = 0;
  if (in.take('.')) {
    if (!in.at_digit()) return fail("a fraction needs at least one digit");
    int kept = 0;
    // Digits after the ninth are consumed but dropped, so the value is cut, not rounded, and nanos
    // stays below one billion.
    while (in.at_digit()) {
      int d = in.next() - '0';
      if (kept < 9) {
        nanos = nanos * 10 + d;
        ++kept;
      }
    }
    // Scales a short fraction to nanoseconds: ".25" leaves 25 with two digits kept, and seven more
    // zeros make 250'000'000.
    for (; kept < 9; ++kept) nanos *= 10;
  }
  int offset_seconds = 0;
  if (!in.take_any("Zz")) {
    int sign = in.take('+') ? 1 : in.take('-') ? -1 : 0;
    int oh, om;
    // A sign of 0 means neither '+' nor '-' was there, and the test stops before reading digits.
    if (sign == 0 || !in.digits(2, oh) || !in.take(':') || !in.digits(2, om)) {
      return fail("missing or malformed UTC offset");
    }
    if (oh > 23 || om > 59) return fail("UTC offset out of range");
    offset_seconds = sign * (oh * 3600 + om * 60);
  }
  if (!in.done()) return fail("trailing input");

  year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  // Catches what two digits allow but the calendar does not, such as month 13 or 2023-02-29.
  if (!ymd.ok()) return fail("date out of range");
  // An instant counts nanoseconds in 64 bits, which reach from 1677 to 2262.
  // Whole years inside that span, with a day to spare on each side, keep every
  // offset added or removed later (here, and when shown in local time) in range.
  if (year < kFirstYear || year > kLastYear) return fail("year outside 1678 to 2261");
  // Second 60 is refused too, so a leap second does not parse.
  if (hour > 23 || minute > 59 || second > 59) return fail("time out of range");

  SysTime wall = sys_days{ymd} + std::chrono::hours{hour} + std::chrono::minutes{minute} + seconds{second} +
                 nanoseconds{nanos};
  seconds offset{offset_seconds};
  // 09:09:10 at +01:00 becomes the instant 08:09:10 UTC; the offset is kept, so format_rfc3339
  // shows the same wall clock again.
  return OffsetDateTime{wall - offset, offset};
}

}  // namespace qv
