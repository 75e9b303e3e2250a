/*
 * Checks the extraction of e-mail addresses, phone numbers and URLs from free text, and the two
 * helpers tested at the end: URL trimming and the collecting of unique matches. The three
 * extractors share one table-driven check, which runs the extractor and its yes-or-no counterpart
 * on the same input and requires them to agree. Found items are expected in order of first
 * appearance, one per line, without repeats.
 */
#include "actions/extract.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>

namespace qv::actions {
namespace {

struct ExtractCase {
  std::string_view name;
  std::string_view input;
  std::string_view want;  // empty: nothing found
};

// The label goes into the expected error text, as in "no phone number found in the text". A failed
// ASSERT leaves only this function, so the caller's loop still runs the remaining cases.
void expect_extraction(ActionResult (*extract)(std::string_view), bool (*contains)(std::string_view),
                       std::string_view label, const ExtractCase& c) {
  SCOPED_TRACE(c.name);
  const ActionResult result = extract(c.input);
  if (c.want.empty()) {
    ASSERT_FALSE(result.has_value()) << *result;
    EXPECT_EQ(result.error().message(), "no " + std::string(label) + " found in the text");
    EXPECT_FALSE(contains(c.input));
  } else {
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(*result, c.want);
    EXPECT_TRUE(contains(c.input));
  }
}

TEST(ExtractEmailsTest, Addresses) {
  const ExtractCase cases[] = {
      {"trailing full stop and comma", "Write to a.b@example.com. Or c@d.org, thanks", "a.b@example.com\nc@d.org"},
      {"letter case makes a different item", "x@y.com X@Y.COM x@y.com", "x@y.com\nX@Y.COM"},
      {"single-letter last label", "a@b.c", ""},
      {"no dot after the at sign", "a@bcom", ""},
      {"two letters then a digit", "a@b.cd1", "a@b.cd"},
      {"one letter then a digit", "a@b.c1", ""},
      {"CR LF lines give LF output", "a@b.com\r\nc@d.com\r\n", "a@b.com\nc@d.com"},
      {"plus and percent in the local part", "<first+tag%x@mail.example.co.uk>", "first+tag%x@mail.example.co.uk"},
  };
  for (const ExtractCase& c : cases) expect_extraction(extract_emails, contains_email, "email", c);
}

TEST(ExtractPhonesTest, TheFiveForms) {
  // Ten digits in a row count only in the mobile form: "3000000000" is found, "2025550100" is not,
  // though the same digits grouped with hyphens are.
  const ExtractCase cases[] = {
      {"international with spaces", "call +39 300 000 0000 now", "+39 300 000 0000"},
      {"international with hyphens", "+1-202-555-0100", "+1-202-555-0100"},
      {"area code in parentheses", "(02) 0000 0000", "(02) 0000 0000"},
      {"national with leading 0", "tel 02 0000 0000", "02 0000 0000"},
      {"mobile with one space", "300 0000000", "300 0000000"},
      {"mobile without spaces", "3000000000", "3000000000"},
      {"grouped with hyphens", "202-555-0100", "202-555-0100"},
      {"grouped with spaces", "123 456 7890", "123 456 7890"},
      {"points and a trailing stop", "06.0000.0000.", "06.0000.0000"},
      {"ten bare digits", "2025550100", ""},
      {"repeats listed once, in order", "02 0000 0000, 123 456 7890; 02 0000 0000", "02 0000 0000\n123 456 7890"},
      {"non-ASCII digits are not digits", "\u0663\u0660\u0660 000 0000", ""},
  };
  for (const ExtractCase& c : cases) expect_extraction(extract_phones, contains_phone, "phone number", c);
}

TEST(ExtractUrlsTest, SchemesBoundariesAndTrimming) {
  // A no-break space stays inside the URL and the plain space after it ends the match, whereas
  // quotes, angle brackets and a vertical tab end it at once.
  const ExtractCase cases[] = {
      {"inside parentheses with a stop", "(see https://a.com/x). Next", "https://a.com/x"},
      {"any letter case, kept", "HTTP://A.COM and WwW.Example.org", "HTTP://A.COM\nWwW.Example.org"},
      {"needs a word boundary", "xhttp://a.com xwww.b.com", ""},
      {"balanced parentheses stay", "https://en.wikipedia.org/wiki/Foo_(bar)", "https://en.wikipedia.org/wiki/Foo_(bar)"},
      {"guillemet and parenthesis", "(\u00ABhttps://a.com\u00BB)", "https://a.com"},
      {"right double quotation mark", "\u201Chttps://a.com\u201D", "https://a.com"},
      {"no-break space does not end a URL", "https://a.com/\u00A0x y", "https://a.com/\u00A0x"},
      {"ends at angle bracket and quotes", "<https://a.com/b>'https://c.com'\"https://d.com\"",
       "https://a.com/b\nhttps://c.com\nhttps://d.com"},
      {"ends at vertical tab", "https://a.com\vb", "https://a.com"},
      {"the long s is not s", "http\u017F://a.com", ""},
      {"same URL twice", "www.a.com www.a.com, www.a.com.", "www.a.com"},
  };
  for (const ExtractCase& c : cases) expect_extraction(extract_urls, contains_url, "URL", c);
}

TEST(TrimUrlMatchTest, PunctuationAndUnbalancedParentheses) {
  // A closing parenthesis goes only while it has no partner: "a.com/(x)).;" loses ";" and ".",
  // then one ")" because two close and one opens, and stops at "a.com/(x)".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a.com).", "a.com"},
      {"a.com/(x)", "a.com/(x)"},
      {"a.com/(x)).;", "a.com/(x)"},
      {"a.com\u00BB)", "a.com"},
      {"a.com\u201D", "a.com"},
      {"a.com?!:;,\"", "a.com"},
      {"(a))", "(a)"},
      {"...", ""},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(trim_url_match(input), want) << input;
  // Linear on a long run of closing parentheses.
  const std::string many = "a.com" + std::string(1'000'000, ')');
  // Recounting the parentheses after each removal would cost about 5 * 10^11 steps here, so such a
  // change shows as a test that hardly ends.
  EXPECT_EQ(trim_url_match(many), "a.com");
}

TEST(ExtractUniqueMatchesTest, SkipsEmptyNormalisedItems) {
  const RE2 pattern("[.,]+|x");
  // Returns an empty view for anything that does not start with x. The unary plus turns the lambda
  // into a plain function pointer.
  const auto drop_punctuation = +[](std::string_view s) { return s.find('x') == 0 ? s : s.substr(0, 0); };
  // The matches are ".,", "x" and ","; the first and last normalise to nothing and must not leave
  // blank lines around "x".
  EXPECT_EQ(extract_unique_matches(pattern, "., x ,", "thing", drop_punctuation).value_or("none"), "x");
  // There is a match here, but nothing remains of it, so the result must be the same error as for
  // no match.
  const ActionResult none = extract_unique_matches(pattern, "..", "thing", drop_punctuation);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "no thing found in the text");
}

}  // namespace
}  // namespace qv::actions
