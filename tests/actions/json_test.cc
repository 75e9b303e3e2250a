#include "actions/json_document.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>

#include "actions/text_cases.h"

#include "actions/markup.h"

namespace qv::actions {
namespace {

std::string format(std::string_view input) { return result_text(format_json(input)); }

TEST(FormatJsonTest, LayoutOrderAndDuplicates) {
  // A repeated name keeps its first place and takes its last value, so b stays ahead of a but
  // shows 3.
  const TextCase cases[] = {
      {"nested layout", "[1,[2,{}],[]]", "[\n  1,\n  [\n    2,\n    {}\n  ],\n  []\n]"},
      {"members keep input order", R"({"b":1,"a":{"z":true,"y":null}})",
       "{\n  \"b\": 1,\n  \"a\": {\n    \"z\": true,\n    \"y\": null\n  }\n}"},
      {"repeated name: first place, last value", R"({"b":1,"a":2,"b":3})", "{\n  \"b\": 3,\n  \"a\": 2\n}"},
      {"CR LF and tabs around and inside", "\r\n\t{ \"a\" :\r\n [ ] }\r\n", "{\n  \"a\": []\n}"},
      {"bare scalar", "42", "42"},
      {"bare string", R"("x")", R"("x")"},
      {"empty containers", "[{},[]]", "[\n  {},\n  []\n]"},
  };
  expect_text_cases(cases, format);
}

TEST(FormatJsonTest, RepeatedNamesInLargeObjects) {
  // Past the linear-scan size, repeats are found through the hash index.
  std::string input = "{";
  std::string want = "{";
  // Builds 40 members, k0 to k39. The expected text already holds the later values of k3 and k30
  // at their first places, so the 43 members read give 41 written.
  for (int i = 0; i < 40; ++i) {
    input += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    want += "\n  \"k" + std::to_string(i) + "\": " + (i == 3 ? "99" : i == 30 ? "98" : std::to_string(i)) + ",";
  }
  // The loop leaves a comma at the end of both strings, so these pieces carry on the same list.
  input += R"("k3":99,"k30":98,"new":0})";
  want += "\n  \"new\": 0\n}";
  EXPECT_EQ(format_json(input).value_or("refused"), want);
}

TEST(FormatJsonTest, NumberForms) {
  // Integers that fit a signed or unsigned 64-bit type keep their digits; anything else is written
  // as a double. Doubles always show a point or an exponent: 1e15 is written out with ".0", 1e16
  // switches to "1e+16", and at the small end 0.00001 stays while 0.000001 becomes "1e-6". "-0"
  // comes out as "-0.0", since an integer zero would lose the sign. Too small a number becomes
  // zero, while too large a one is an error, tested further down.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"1.0", "1.0"},
      {"1E2", "100.0"},
      {"1e15", "1000000000000000.0"},
      {"1e16", "1e+16"},
      {"0.00001", "0.00001"},
      {"0.000001", "1e-6"},
      {"0.0000015", "1.5e-6"},
      {"1.50", "1.5"},
      {"-0", "-0.0"},
      {"-0.0", "-0.0"},
      {"0", "0"},
      {"-12", "-12"},
      {"123.456e1", "1234.56"},
      {"5e-324", "5e-324"},
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"18446744073709551615", "18446744073709551615"},    // unsigned 64-bit maximum
      {"18446744073709551616", "1.8446744073709552e+19"},  // one more
      {"-9223372036854775808", "-9223372036854775808"},    // signed 64-bit minimum
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {"123456789012345678901", "1.2345678901234568e+20"},
      {"0.1", "0.1"},
      {"100e-2", "1.0"},
  };
  for (const auto& [input, want] : cases) {
    // Wrapping the number in an array also tests that the reader ends it at the bracket; the
    // expected text therefore has the two-space indent.
    const ActionResult result = format_json(std::string("[") + std::string(input) + "]");
    ASSERT_TRUE(result.has_value()) << input << ": " << result.error().message();
    EXPECT_EQ(*result, "[\n  " + std::string(want) + "\n]") << input;
  }
}

TEST(FormatJsonTest, StringEscapes) {
  // Escapes are decoded and written anew: only quotes, backslashes and control characters below
  // 0x20 are escaped again, with lower-case hex where no short form exists. A surrogate pair
  // becomes one character, and DEL and U+2028 pass through as they are.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"("\u00e9\/")", "\"\u00e9/\""},
      {R"("\"\\\b\f\n\r\t")", R"("\"\\\b\f\n\r\t")"},
      {R"("\u0001\u001F\u0000")", R"("\u0001\u001f\u0000")"},
      {R"("\ud83d\ude00")", "\"\U0001F600\""},
      {"\"\x7f \u2028\"", "\"\x7f \u2028\""},
      {R"("<\u0041>")", R"("<A>")"},
  };
  for (const auto& [input, want] : cases) {
    EXPECT_EQ(format_json(input).value_or("refused"), want) << input;
  }
}

TEST(FormatJsonTest, ErrorsCarryLineAndColumn) {
  // 127 levels are the deepest accepted; the 128-level text must fail at its 128th bracket, hence
  // column 128 below.
  const std::string nested_127 = std::string(127, '[') + std::string(127, ']');
  const std::string nested_128 = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(format_json(nested_127).has_value());
  struct Case {
    std::string_view name;
    std::string input;
    std::string want;
  };
  // Columns start at 1 and count characters, not bytes: in the row with two accented letters, x is
  // the 8th character but the 10th byte. A bad escape is reported at its backslash, a number out
  // of range at its first character, and an early end one past the last character.
  const Case cases[] = {
      {"empty", "", "unexpected end of input at line 1 column 1"},
      {"trailing comma", "[1,]", "expected a value at line 1 column 4"},
      {"missing colon", "{\"a\" 1}", "expected ':' after a member name at line 1 column 6"},
      {"name not a string", "{a:1}", "expected a member name in double quotes at line 1 column 2"},
      {"second line", "[1]\n x", "unexpected character after the value at line 2 column 2"},
      {"columns count characters", "[\"\u00e9\u00e9\", x]", "expected a value at line 1 column 8"},
      {"no-break space before value", "\u00A0{}", "expected a value at line 1 column 1"},
      {"out of range", "[1,\n 1e400]", "number out of range at line 2 column 2"},
      {"leading zero", "[01]", "invalid number: leading zero at line 1 column 3"},
      {"bare point", "[1.]", "invalid number at line 1 column 4"},
      {"raw control character", "[\"a\tb\"]", "control character inside a string at line 1 column 4"},
      {"bad escape", R"(["\x"])", "invalid escape sequence at line 1 column 3"},
      {"lone low surrogate", R"(["\udc00"])", "unpaired surrogate in a \\u escape at line 1 column 3"},
      {"lone high surrogate", R"(["\ud800x"])", "unpaired surrogate in a \\u escape at line 1 column 3"},
      {"short unicode escape", R"(["\u12"])", "invalid \\u escape at line 1 column 3"},
      {"ill-formed UTF-8", "[\"a\xC3(\"]", "invalid UTF-8 inside a string at line 1 column 4"},
      {"unterminated string", "[\"abc", "unexpected end of input inside a string at line 1 column 6"},
      {"missing bracket", "[1 2]", "expected ',' or ']' after an array element at line 1 column 4"},
      {"missing brace", "{\"a\":1 \"b\":2}", "expected ',' or '}' after an object member at line 1 column 8"},
      {"bad literal", "[tru]", "invalid literal at line 1 column 2"},
      {"two values", "{} {}", "unexpected character after the value at line 1 column 4"},
      {"128 levels", nested_128, "arrays and objects nested deeper than 127 levels at line 1 column 128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ActionResult result = format_json(c.input);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ActionError::Kind::kInvalidJson);
    EXPECT_EQ(result.error().message(), "the text is not valid JSON: " + c.want);
    EXPECT_FALSE(is_valid_json(c.input));
  }
}

TEST(FormatJsonDoubleTest, RoundTripsShortestDigits) {
  // 9007199254740993 has no exact double and is already rounded to 9007199254740992 when compiled,
  // so the round trip is to that value.
  for (const double value : {0.1, 1.0 / 3.0, 2.5e-5, 123456789.125, 9007199254740993.0, 4.9e-324, 1e21, -7.0e-7}) {
    const std::string text = format_json_double(value);
    // from_chars leaves its target alone on failure, and no tested value is 0, so text that cannot
    // be parsed fails the comparison.
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, value) << text;
  }
}

TEST(JsonAppliesTest, NeedsAnOpeningBracketAfterWhiteSpace) {
  struct Case {
    std::string_view input;
    bool want;
  };
  // An opening bracket is necessary but not enough: "[1," and "{} x" start correctly and are still
  // turned down because the whole text must parse.
  const Case cases[] = {
      {"{}", true}, {" \n\t[1]", true}, {"\u3000{}", false},  // skipped by the check, refused by the reader
      {"\u00A0{\"a\":1}", false}, {"42", false},               {"\"s\"", false},
      {"null", false}, {"[1,", false},  {"", false},  {"  ", false}, {"{} x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_applies(c.input), c.want) << c.input;
  }
  // A bare scalar can be formatted although json_applies declines it, so the two functions differ
  // on purpose for "42".
  EXPECT_EQ(format_json("42").value_or("refused"), "42");
}

}  // namespace
}  // namespace qv::actions
