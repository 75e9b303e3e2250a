// Internal to the detectors: how their patterns are compiled and searched, and
// the byte classes the pre-scans use.
//
// A pre-scan is a plain loop that finds the few places where a pattern can
// possibly match (or pass its check), so RE2 runs only there. RE2 still decides
// every match; a pre-scan may only skip places that could not change the answer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The compiled form of a pattern constant: built on first use (a thread that
// arrives meanwhile waits for it), then shared read-only by every caller; RE2
// gives each search its own working state.
template <const std::string_view& kPattern>
const RE2& compiled() {
  static const RE2 pattern(piece(kPattern), pattern_options());
  return pattern;
}

inline constexpr std::size_t npos = std::string_view::npos;

enum ByteClass : unsigned char {
  kDigit = 1,
  kLetter = 2,
  kUnderscore = 4,
  kWord = kDigit | kLetter | kUnderscore,  // what \b and \w see
  kAlnum = kDigit | kLetter,
};

inline constexpr std::array<unsigned char, 256> kByteClass = [] {
  std::array<unsigned char, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = kDigit;
  for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<std::size_t>(c)] = kLetter;
  for (int c = 'a'; c <= 'z'; ++c) table[static_cast<std::size_t>(c)] = kLetter;
  table['_'] = kUnderscore;
  return table;
}();

inline bool is(std::string_view text, std::size_t i, unsigned char cls) {
  return i < text.size() && (kByteClass[static_cast<unsigned char>(text[i])] & cls) != 0;
}

// The first position at or after from where a word (a run of \w) starts.
inline std::size_t next_word_start(std::string_view text, std::size_t from) {
  std::size_t i = from;
  if (i > 0 && i < text.size() && is(text, i - 1, kWord)) {
    while (i < text.size() && is(text, i, kWord)) ++i;
  }
  while (i < text.size() && !is(text, i, kWord)) ++i;
  return i < text.size() ? i : npos;
}

inline bool is_word_start(std::string_view text, std::size_t p) {
  return is(text, p, kWord) && (p == 0 || !is(text, p - 1, kWord));
}

// Whether one of the eight bytes at p is an ASCII digit: each byte is tested
// on its own, with no carry into its neighbours.
inline bool has_digit8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof(x));
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  const std::uint64_t low7 = x & (kOnes * 0x7F);
  const std::uint64_t below_colon = kOnes * (127 + ':') - low7;  // bit 7 set where the byte is below ':'
  const std::uint64_t above_slash = low7 + kOnes * (127 - '/');  // bit 7 set where the byte is above '/'
  return (below_colon & above_slash & ~x & (kOnes * 0x80)) != 0;
}

// The first ASCII digit at or after from, or npos; digit-free stretches are
// passed eight bytes at a time.
inline std::size_t find_digit(std::string_view text, std::size_t from) {
  std::size_t i = from;
  while (i + 8 <= text.size() && !has_digit8(text.data() + i)) i += 8;
  for (; i < text.size(); ++i) {
    if (is(text, i, kDigit)) return i;
  }
  return npos;
}

// The first word start p >= from where opens(p) holds, for openings with a
// digit at p + offset: only the places next to digits are looked at, and most
// text has few of them.
template <typename Opens>
std::size_t next_opening_with_digit_at(std::string_view text, std::size_t from, std::size_t offset,
                                       Opens&& opens) {
  while (from != npos) {
    const std::size_t digit = find_digit(text, from + offset);
    if (digit == npos) return npos;
    const std::size_t p = digit - offset;
    if (is_word_start(text, p) && opens(p)) return p;
    from = next_word_start(text, p + 1);
  }
  return npos;
}

// A plain loop: the sets are a character or two, too few for memchr to pay.
inline bool is_one_of(char c, std::string_view set) {
  for (char s : set) {
    if (c == s) return true;
  }
  return false;
}

// For candidates that need a long run: the first opening p >= pos (a word
// start that next_opening(from) gives as the first at or after from) from which
// at least `needed` characters of class `counted` follow, with at most one of
// `separators` between two of them. A walk that falls short is skipped whole;
// each caller says why no match starting inside it can pass.
template <typename NextOpening>
std::size_t next_long_run(std::string_view text, std::size_t pos, NextOpening&& next_opening,
                          unsigned char counted, std::string_view separators, std::size_t needed) {
  std::size_t p = next_opening(pos);
  while (p != npos) {
    std::size_t end = p;
    std::size_t count = 0;
    while (count < needed) {
      if (is(text, end, counted)) {
        ++count;
        ++end;
      } else if (end < text.size() && is_one_of(text[end], separators) && is(text, end + 1, counted)) {
        ++end;
      } else {
        break;
      }
    }
    if (count >= needed) return p;
    p = next_opening(end);
  }
  return npos;
}

// The first occurrence of literal at or after from, or npos. memchr jumps
// between occurrences of literal[key], so key should name a byte that is rare
// in ordinary text.
inline std::size_t find_literal(std::string_view text, std::string_view literal, std::size_t key,
                                std::size_t from = 0) {
  std::size_t i = from + key;
  while (i < text.size()) {
    const void* hit = std::memchr(text.data() + i, literal[key], text.size() - i);
    if (hit == nullptr) return npos;
    i = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    const std::size_t start = i - key;
    if (text.substr(start, literal.size()) == literal) return start;
    ++i;
  }
  return npos;
}

// True when the pattern matches somewhere at or after from. Without submatches
// RE2 answers from one forward DFA pass that stops at the first accepting
// state; the text before from still counts as context for \b.
inline bool matches_from(const RE2& pattern, std::string_view text, std::size_t from = 0) {
  return from <= text.size() &&
         pattern.Match(piece(text), from, text.size(), RE2::UNANCHORED, nullptr, 0);
}

// Walks the non-overlapping leftmost-first matches of pattern from left to
// right and returns true at the first one that passes check.
//
// next_candidate(text, pos) returns the first position p >= pos worth trying,
// or npos. Its contract: every match that starts in [pos, p) fails check and
// ends at or before p. Then trying RE2 anchored at each candidate visits the
// same passing matches as a plain scan, but RE2 only runs where it can matter.
// Each search resumes at the end of the last match, so the work stays linear.
template <typename NextCandidate, typename Check>
bool any_match_passes(const RE2& pattern, std::string_view text, NextCandidate&& next_candidate,
                      Check&& check) {
  const re2::StringPiece whole = piece(text);
  re2::StringPiece match;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t p = next_candidate(text, pos);
    if (p == npos) return false;
    if (!pattern.Match(whole, p, text.size(), RE2::ANCHOR_START, &match, 1)) {
      pos = p + 1;
      continue;
    }
    if (check(std::string_view(match.data(), match.size()))) return true;
    pos = p + (match.empty() ? 1 : match.size());
  }
  return false;
}

}  // namespace qv::sensitive_internal
