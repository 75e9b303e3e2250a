#include "actions/extract.h"

#include <re2/re2.h>

#include <algorithm>
#include <unordered_set>

#include "text/unicode_text.h"

namespace qv::actions {
namespace {

RE2::Options pattern_options() {
  RE2::Options options;
  options.set_log_errors(false);
  return options;
}

std::string_view keep_match(std::string_view match) { return match; }

// Length of the trailing punctuation character, or 0.
std::size_t trailing_punctuation_length(std::string_view text) {
  if (text.empty()) return 0;
  switch (text.back()) {
    case '.': case ',': case ';': case ':': case '!': case '?': case '"':
      return 1;
    default:
      break;
  }
  if (text.ends_with("\u00BB")) return 2;  // »
  if (text.ends_with("\u201D")) return 3;  // ”
  return 0;
}

// Each pattern is compiled on first use and shared by the predicate and the
// action that use it.
const RE2& email_pattern() {
  static const RE2 pattern("[A-Za-z0-9._%+\\-]+@[A-Za-z0-9\\-]+(?:\\.[A-Za-z0-9\\-]+)*\\.[A-Za-z]{2,}",
                           pattern_options());
  return pattern;
}

const RE2& url_pattern() {
  // Case-insensitive on ASCII only (the engine's own (?i) would also fold a
  // Kelvin sign into k); the class stops at ASCII white space (VT included),
  // angle brackets and both quote characters.
  static const RE2 pattern("\\b(?:[Hh][Tt][Tt][Pp][Ss]?://|[Ww][Ww][Ww]\\.)[^\\t\\n\\x0B\\f\\r <>\"']+",
                           pattern_options());
  return pattern;
}

const RE2& phone_pattern() {
  // Five alternatives, tried in this order at each position.
  static const RE2 pattern(
      "\\+\\d{1,3}[ .\\-]?(?:\\d[ .\\-]?){5,13}\\d"
      "|\\(\\d{2,4}\\)[ .\\-]?\\d{3,4}[ .\\-]?\\d{3,4}"
      "|\\b0\\d{1,3}[ .\\-]?\\d{3,4}[ .\\-]?\\d{3,4}\\b"
      "|\\b3\\d{2}[ .\\-]?\\d{3}[ .\\-]?\\d{3,4}\\b"
      "|\\b\\d{3}[ .\\-]\\d{3}[ .\\-]\\d{4}\\b",
      pattern_options());
  return pattern;
}

}  // namespace

ActionResult extract_unique_matches(const RE2& pattern, std::string_view text, std::string_view label,
                                    MatchNormaliser normaliser) {
  std::unordered_set<std::string_view> seen;
  std::string out;
  std::size_t pos = 0;
  re2::StringPiece match;
  while (pos <= text.size() && pattern.Match(text, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    const auto start = static_cast<std::size_t>(match.data() - text.data());
    // None of the patterns matches the empty text; the step keeps the scan
    // moving even if one did.
    pos = start + std::max<std::size_t>(match.size(), 1);
    const std::string_view item = normaliser(std::string_view(match.data(), match.size()));
    if (item.empty() || !seen.insert(item).second) continue;
    if (!out.empty()) out += '\n';
    out += item;
  }
  if (seen.empty()) return std::unexpected(ActionError::nothing_found(label));
  return out;
}

std::string_view trim_url_match(std::string_view match) {
  // The parenthesis counts are kept up to date as characters go, so a long run
  // of closing parentheses costs linear time.
  std::size_t open = static_cast<std::size_t>(std::count(match.begin(), match.end(), '('));
  std::size_t close = static_cast<std::size_t>(std::count(match.begin(), match.end(), ')'));
  while (true) {
    const std::size_t before = match.size();
    while (std::size_t n = trailing_punctuation_length(match)) match.remove_suffix(n);
    if (!match.empty() && match.back() == ')' && open < close) {
      match.remove_suffix(1);
      --close;
    }
    if (match.size() == before) return match;
  }
}

ActionResult extract_emails(std::string_view text) {
  return extract_unique_matches(email_pattern(), text, "email", keep_match);
}

ActionResult extract_urls(std::string_view text) {
  return extract_unique_matches(url_pattern(), text, "URL", trim_url_match);
}

ActionResult extract_phones(std::string_view text) {
  return extract_unique_matches(phone_pattern(), text, "phone number", text::trim);
}

bool contains_email(std::string_view text) { return RE2::PartialMatch(text, email_pattern()); }
bool contains_url(std::string_view text) { return RE2::PartialMatch(text, url_pattern()); }
bool contains_phone(std::string_view text) { return RE2::PartialMatch(text, phone_pattern()); }

}  // namespace qv::actions
