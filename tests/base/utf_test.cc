/*
 * Runs tables of well-formed and ill-formed text through the UTF-8 and UTF-16 converters. Each row
 * gives the expected result once, and the stepwise decoder, the whole-string converters and the
 * validity checks must all agree with it. A fault in one of them therefore shows up as a
 * disagreement on the same input. On Windows the wide-string converters go through the same rows.
 */
#include "base/utf.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include "base/wide_text.h"
#endif

namespace qv {
namespace {

// The scalar values decode_utf8 reads, one per step.
std::vector<char32_t> steps(std::string_view text) {
  std::vector<char32_t> out;
  // The loop has no increment: decode_utf8 moves pos past the part it read, and the loop ends
  // because of that. For "\xE2\x82z" pos goes 0, 2, 3, giving X and then 'z'.
  for (std::size_t pos = 0; pos < text.size();) out.push_back(decode_utf8(text, pos));
  return out;
}

// Marks an ill-formed part in the expected steps. A genuine U+FFFD in the input is written as
// 0xFFFD in its row instead.
constexpr char32_t X = kIllFormed;

// Each ill-formed part is one step and one U+FFFD: the lead byte with the
// continuation bytes that could still complete it, or else a single byte.
TEST(Utf8, DecodesStrictlyAndReplacesEachMaximalIllFormedPart) {
  // valid_prefix counts the bytes before the first ill-formed part: 1 for "a\xF0\x9F\x99", and the
  // full length for a well-formed row.
  struct Case {
    std::string_view name;
    std::string_view bytes;
    std::vector<char32_t> steps;
    std::string_view lossy;
    std::size_t valid_prefix;
  };
  // Some literals are split, as in "\xC2" "b\x80", because a hex escape would otherwise take the
  // following b as another digit.
  const Case cases[] = {
      {"empty", "", {}, "", 0},
      {"ascii", "a\x7f", {'a', 0x7F}, "a\x7f", 2},
      {"shortest and longest of each length", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       {0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF}, "\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF", 18},
      {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", {0xD7FF, 0xE000}, "\uD7FF\uE000", 6},
      {"U+FFFD itself is well-formed", "\xEF\xBF\xBD", {0xFFFD}, "\uFFFD", 3},
      {"overlong two-byte", "\xC0\xAF\xC1\xBF", {X, X, X, X}, "\uFFFD\uFFFD\uFFFD\uFFFD", 0},
      {"overlong three-byte", "\xE0\x80\xAF\xE0\x9F\xBF", {X, X, X, X, X, X}, "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", 0},
      {"overlong four-byte", "\xF0\x80\x80\xAF", {X, X, X, X}, "\uFFFD\uFFFD\uFFFD\uFFFD", 0},
      {"surrogate encoded", "\xED\xA0\x80", {X, X, X}, "\uFFFD\uFFFD\uFFFD", 0},
      {"surrogate pair encoded", "\xED\xA0\xBD\xED\xB8\x80", {X, X, X, X, X, X},
       "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {X, X, X, X}, "\uFFFD\uFFFD\uFFFD\uFFFD", 0},
      {"lead bytes that never occur", "\xF5\x80\xFF", {X, X, X}, "\uFFFD\uFFFD\uFFFD", 0},
      {"five-byte form", "\xF8\x88\x80\x80\x80", {X, X, X, X, X}, "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", 0},
      {"stray continuation bytes", "\x80\xBF", {X, X}, "\uFFFD\uFFFD", 0},
      {"cut short at the end", "a\xF0\x9F\x99", {'a', X}, "a\uFFFD", 1},
      {"cut short by ascii", "\xE2\x82z\xC3(", {X, 'z', X, '('}, "\uFFFDz\uFFFD(", 0},
      {"cut short by a new character", "\xE2\x82\xE2\x82\xAC", {X, 0x20AC}, "\uFFFD\u20AC", 0},
      {"after a long ascii run", "abcdefghi\xFF", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', X}, "abcdefghi\uFFFD", 9},
      // The example the Unicode standard gives for this rule (Table 3-8).
      {"mixed", "a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d", {'a', X, X, X, 'b', X, 'c', X, X, 'd'},
       "a\uFFFD\uFFFD\uFFFD" "b\uFFFD" "c\uFFFD\uFFFD" "d", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(steps(c.bytes), c.steps);
    EXPECT_EQ(lossy_utf8(c.bytes), c.lossy);
    EXPECT_EQ(valid_utf8_prefix(c.bytes), c.valid_prefix);
    // A text is valid exactly when its valid prefix is the whole of it, which makes the empty text
    // valid too.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid_prefix == c.bytes.size());
    // UTF-16 makes the same replacements, both ways.
    const std::u16string units = utf8_to_utf16(c.bytes);
    // The length worked out from the UTF-8 must match the real conversion. The row of shortest and
    // longest forms has 18 bytes but 8 units: four single units and two pairs.
    EXPECT_EQ(units.size(), utf16_length(c.bytes));
    EXPECT_TRUE(is_valid_utf16(units));
    EXPECT_EQ(utf16_to_utf8(units), c.lossy);
    std::string appended;
    // Encoding the expected steps one by one must rebuild the lossy text, with X swapped for the
    // character that replaces it.
    for (const char32_t s : c.steps) append_utf8(appended, s == X ? kReplacementCharacter : s);
    EXPECT_EQ(appended, c.lossy);
#ifdef _WIN32
    EXPECT_EQ(to_wide(c.bytes), std::wstring(units.begin(), units.end()));
    EXPECT_EQ(to_utf8(std::wstring(units.begin(), units.end())), c.lossy);
#endif
  }
}

// Each surrogate that is not part of a high-low pair is one U+FFFD.
TEST(Utf16, ReplacesEachLoneOrMisplacedSurrogate) {
  // Here valid_prefix counts UTF-16 units, not bytes or characters, so one surrogate pair counts
  // as 2.
  struct Case {
    std::string_view name;
    std::u16string_view units;
    std::string_view lossy;
    std::size_t valid_prefix;
  };
  // In the row with two highs, the first is followed by another high and so stands alone, while
  // the second still pairs with the low.
  const Case cases[] = {
      {"empty", u"", "", 0},
      {"one unit each", u"a\u00E9\u20AC\uFFFD", "a\u00E9\u20AC\uFFFD", 4},
      {"a pair", u"\U0001F642", "\U0001F642", 2},
      {"lone high at the end", u"ab\xD800", "ab\uFFFD", 2},
      {"lone high before ascii", u"\xD800x", "\uFFFDx", 0},
      {"lone low", u"\xDFFFx", "\uFFFDx", 0},
      {"reversed pair", u"\xDC00\xD800", "\uFFFD\uFFFD", 0},
      {"two highs then a low", u"\xD800\xD83D\xDE42", "\uFFFD\U0001F642", 0},
      {"after four ascii units", u"abcd\xDBFF" "efgh", "abcd\uFFFD" "efgh", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf16_to_utf8(c.units), c.lossy);
    // The prefix function takes a length and a way to fetch unit i, so the test hands it a lambda
    // over the view.
    EXPECT_EQ(valid_utf16_prefix(c.units.size(), [&](std::size_t i) { return c.units[i]; }), c.valid_prefix);
    EXPECT_EQ(is_valid_utf16(c.units), c.valid_prefix == c.units.size());
#ifdef _WIN32
    EXPECT_EQ(to_utf8(std::wstring(c.units.begin(), c.units.end())), c.lossy);
#endif
  }
}

}  // namespace
}  // namespace qv
