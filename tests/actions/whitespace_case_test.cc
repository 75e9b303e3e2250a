/*
 * Checks white space cleaning, the three case conversions and the search for a letter, all on
 * UTF-8 text. Cleaning works through a table of text pairs, while each case sample is put through
 * upper, lower and title case together so that their differences stand side by side. Bytes that
 * are not valid UTF-8 and texts of several megabytes get tests of their own.
 */
#include "actions/whitespace_case.h"

#include <gtest/gtest.h>

#include <string>

#include "actions/text_cases.h"

namespace qv::actions {
namespace {

TEST(CleanWhitespaceTest, LinesParagraphsAndLineBreaks) {
  // In the first case the lines shrink to `a b`, two empty lines and `c`; the empty ones merge
  // into one, and CR LF joins the result because the input has it. U+2028 folds like a space and
  // does not break the line. U+200B stays because Unicode does not class it as white space.
  const TextCase cases[] = {
      {"inner runs fold, one empty line kept, CR LF kept", "  a  \t b  \r\n\r\n\r\n  c  ", "a b\r\n\r\nc"},
      {"blank lines of spaces and tabs merge", "a\n \n\t\nb", "a\n\nb"},
      {"blank lines at both ends dropped", "\n\na\n\n", "a"},
      {"lone CR is a space, not a line break", "a\rb", "a b"},
      {"CR LF anywhere means CR LF everywhere", "a\r\nb\nc", "a\r\nb\r\nc"},
      {"empty", "", ""},
      {"only spaces and breaks", "  \r\n \n\t", ""},
      {"unicode spaces inside and around", "\u3000x\u00A0\u2028y\u2029", "x y"},
      {"zero-width space is kept", "a\u200Bb", "a\u200Bb"},
      {"trailing CR on the last line", "a\nb\r", "a\nb"},
      {"single line break between lines kept single", "a\nb", "a\nb"},
  };
  expect_text_cases(cases, clean_whitespace);
}

TEST(CaseTest, FullMappingsFinalSigmaAndTitleRule) {
  struct Case {
    std::string_view input;
    std::string_view upper;
    std::string_view lower;
    std::string_view title;
  };
  // Title case starts a word after anything that is not alphanumeric, hence Don'T, while the digit
  // in 3rd belongs to the word and keeps the r small. In the sample with an apostrophe between
  // sigma and B, lowercase looks past the apostrophe to the letter, so the sigma is not final.
  const Case cases[] = {
      {"straße", "STRASSE", "straße", "Straße"},
      {"\uFB01sh", "FISH", "\uFB01sh", "FIsh"},  // ﬁ ligature
      {"don't", "DON'T", "don't", "Don'T"},
      {"jean-luc", "JEAN-LUC", "jean-luc", "Jean-Luc"},
      {"HELLO WORLD", "HELLO WORLD", "hello world", "Hello World"},
      {"3rd", "3RD", "3rd", "3rd"},
      {"hello2world", "HELLO2WORLD", "hello2world", "Hello2world"},
      // Final_Sigma applies to lowercase only; title case maps each letter alone.
      {"\u03A3\u0391\u03A3", "\u03A3\u0391\u03A3", "\u03C3\u03B1\u03C2", "\u03A3\u03B1\u03C3"},
      {"\u039F\u0394\u039F\u03A3.", "\u039F\u0394\u039F\u03A3.", "\u03BF\u03B4\u03BF\u03C2.",
       "\u039F\u03B4\u03BF\u03C3."},
      {"A\u03A3'B", "A\u03A3'B", "a\u03C3'b", "A\u03C3'B"},
      {"\u03A3", "\u03A3", "\u03C3", "\u03A3"},
      // Upper-case mapping, not the title-case one, at a word start.
      {"\u01C6emal", "\u01C4EMAL", "\u01C6emal", "\u01C4emal"},
      // No Turkish tailoring: İ lowers to i + combining dot.
      {"İ", "İ", "i\u0307", "İ"},
      // A combining mark is not alphanumeric, so it starts a new word.
      {"e\u0301a", "E\u0301A", "e\u0301a", "E\u0301A"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(uppercase_text(c.input), c.upper);
    EXPECT_EQ(lowercase_text(c.input), c.lower);
    EXPECT_EQ(title_case_text(c.input), c.title);
  }
}

TEST(CaseTest, IllFormedBytesPassThroughUnchanged) {
  // The literal is split because a hex escape takes in every hex digit that follows, and c and d
  // are hex digits. FF cannot occur in UTF-8, and C3 at the end lacks its second byte.
  const std::string input = "ab\xFF" "cd\xC3";
  EXPECT_EQ(uppercase_text(input), "AB\xFF" "CD\xC3");
  EXPECT_EQ(lowercase_text("AB\xFF" "CD"), "ab\xFF" "cd");
  // The stray byte also ends the word, so the c after it becomes a capital.
  EXPECT_EQ(title_case_text(input), "Ab\xFF" "Cd\xC3");
}

TEST(CaseTest, LongTextsAreMappedWhole) {
  // Longer than one mapping piece; one text with context breaks, one without.
  std::string words;
  std::string upper_words;
  while (words.size() < (5u << 20)) {
    words += "stra\u00DFe \u039F\u0394\u039F\u03A3 ";
    upper_words += "STRASSE \u039F\u0394\u039F\u03A3 ";
  }
  EXPECT_EQ(uppercase_text(words), upper_words);
  // The mixed and the lowercase unit are both 17 bytes long, so filling up to the same size gives
  // the same number of repeats.
  std::string lower_words;
  while (lower_words.size() < words.size()) lower_words += "stra\u00DFe \u03BF\u03B4\u03BF\u03C2 ";
  EXPECT_EQ(lowercase_text(words), lower_words);

  std::string letters;
  std::string upper_letters;
  // One unbroken word with no space anywhere, so cutting the text into pieces cannot depend on
  // finding a word end.
  for (int i = 0; i < 3'000'000; ++i) {
    letters += "é";
    upper_letters += "É";
  }
  EXPECT_EQ(uppercase_text(letters), upper_letters);
}

TEST(HasLetterTest, AlphabeticPropertyAnywhere) {
  struct Case {
    std::string_view input;
    bool want;
  };
  // Feminine ordinal, micro sign and Chinese characters count as letters; the fraction one half
  // and invalid bytes do not.
  const Case cases[] = {
      {"2+3", false}, {"", false}, {"\u00AA", true}, {"\u00B5", true}, {"\u4E2D", true},
      {"12 \u00BD !", false}, {"\xFF\xFE", false}, {"... z", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_letter(c.input), c.want) << c.input;
  }
}

}  // namespace
}  // namespace qv::actions
