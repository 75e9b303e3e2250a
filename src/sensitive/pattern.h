// Internal to the detectors: how their patterns are compiled and searched.
#pragma once

#include <cstddef>
#include <string_view>

#include <re2/re2.h>

namespace qv::sensitive_internal {

// Perl syntax, case-sensitive, leftmost-first, UTF-8 input. RE2's \b, \d and \w
// are ASCII-only, so any non-ASCII character is a non-word character.
inline RE2::Options pattern_options() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_case_sensitive(true);
  options.set_longest_match(false);
  options.set_never_capture(true);
  return options;
}

inline re2::StringPiece piece(std::string_view text) { return {text.data(), text.size()}; }

// True when the pattern matches anywhere. Without submatches RE2 answers from a
// single forward DFA pass that stops at the first accepting state.
inline bool matches_anywhere(const RE2& pattern, std::string_view text) {
  return RE2::PartialMatch(piece(text), pattern);
}

// Calls check(match) for each non-overlapping leftmost-first match, left to
// right, until one returns true. Each search resumes where the previous match
// ended and sees the whole text as context, so \b at the resume point is judged
// on the real preceding character and the total work stays linear.
template <typename Check>
bool any_match_passes(const RE2& pattern, std::string_view text, Check&& check) {
  const re2::StringPiece whole = piece(text);
  re2::StringPiece match;
  std::size_t pos = 0;
  while (pos <= text.size() &&
         pattern.Match(whole, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    if (check(std::string_view(match.data(), match.size()))) return true;
    const auto end = static_cast<std::size_t>(match.data() - text.data()) + match.size();
    pos = match.empty() ? end + 1 : end;
  }
  return false;
}

}  // namespace qv::sensitive_internal
