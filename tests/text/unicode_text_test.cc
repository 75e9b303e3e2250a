#include "text/unicode_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::text {
namespace {

TEST(WhiteSpaceTest, HoldsExactlyTheTwentyFiveCodePoints) {
  std::vector<char32_t> found;
  for (char32_t c = 0; c < 0x3100; ++c) {
    if (is_white_space(c)) found.push_back(c);
  }
  const std::vector<char32_t> want = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                      0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                      0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  EXPECT_EQ(found, want);
  // The byte-level scanners agree with the set for every one of them.
  for (const char32_t c : want) {
    std::string s;
    append_utf8(s, c);
    EXPECT_EQ(white_space_length_at(s, 0), s.size()) << std::hex << static_cast<unsigned>(c);
    EXPECT_EQ(white_space_length_before(s, s.size()), s.size()) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(TrimTest, RemovesUnicodeWhiteSpaceOnlyAtBothEnds) {
  struct Case {
    std::string_view input, want;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"\u00A0\u3000a b\u2028\u2029", "a b"},
      {"\u200Ba\uFEFF", "\u200Ba\uFEFF"},  // zero-width characters are not white space
      {"\u0085x\u1680", "x"},
      {"\xA0x\xC2", "\xA0x\xC2"},  // stray bytes are not white space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim(c.input), c.want) << c.input;
  }
}

TEST(CountCodePointsTest, CountsScalarValuesAndStopsPastTheLimit) {
  EXPECT_EQ(count_code_points_up_to("h\u00E9\u20AC\U0001F600", 10), 4u);
  EXPECT_EQ(count_code_points_up_to(std::string(1000, 'a'), 5), 6u);
  EXPECT_EQ(count_code_points_up_to("\x80\x80\xC3", 10), 3u);  // each stray byte is one
  EXPECT_EQ(count_code_points_up_to("\xE2\x82z", 10), 2u);     // so is a cut-short character
}

TEST(LetterTest, UsesTheAlphabeticAndNumberProperties) {
  EXPECT_TRUE(is_letter(U'\u00AA'));   // feminine ordinal: Lo
  EXPECT_TRUE(is_letter(U'\u00B5'));   // micro sign
  EXPECT_TRUE(is_letter(U'\u4E2D'));   // CJK ideograph
  EXPECT_FALSE(is_letter(U'\u00BD'));  // vulgar fraction one half: No
  EXPECT_TRUE(is_alphanumeric(U'\u00BD'));
  EXPECT_TRUE(is_alphanumeric(U'\u0663'));  // Arabic-Indic digit three: Nd
  EXPECT_TRUE(is_alphanumeric(U'\u2167'));  // Roman numeral eight: Nl
  EXPECT_FALSE(is_alphanumeric(U'\''));
  EXPECT_FALSE(is_letter(kIllFormed));
}

}  // namespace
}  // namespace qv::text
