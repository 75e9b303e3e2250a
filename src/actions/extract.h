// The three extraction actions: e-mail addresses, URLs and phone numbers, each
// returned once, in order of first appearance, one per line.
#pragma once

#include <string>
#include <string_view>

#include "actions/action_error.h"

namespace re2 {
class RE2;
}

namespace qv::actions {

// A normaliser returns a part of the matched text.
using MatchNormaliser = std::string_view (*)(std::string_view match);

// All non-overlapping matches from left to right, each normalised; empty results
// and byte-for-byte repeats are skipped; the rest joined by LF. NothingFound with
// `label` when nothing is left.
[[nodiscard]]
ActionResult extract_unique_matches(const re2::RE2& pattern, std::string_view text, std::string_view label,
                                    MatchNormaliser normaliser);

// Drops trailing punctuation (. , ; : ! ? » ” ") and a closing parenthesis that
// has no opening partner, repeatedly, until nothing changes.
std::string_view trim_url_match(std::string_view match);

[[nodiscard]] ActionResult extract_emails(std::string_view text);
[[nodiscard]] ActionResult extract_urls(std::string_view text);
[[nodiscard]] ActionResult extract_phones(std::string_view text);

// True when the action's pattern matches anywhere in the text.
bool contains_email(std::string_view text);
bool contains_url(std::string_view text);
bool contains_phone(std::string_view text);

}  // namespace qv::actions
