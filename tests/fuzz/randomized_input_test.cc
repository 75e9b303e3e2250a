// Random and mutated inputs for the parsers that take arbitrary user text: the
// arithmetic evaluator, the JSON reader and writer, the markup rules and snippet
// templates. Besides "no crash" (the sanitizer builds run this too) each target
// checks the invariants that tie a predicate to its action.
//
// Every run checks the same inputs: a fixed seed and a fixed number of them, so
// what is covered never depends on the machine's speed. QV_FUZZ_SEED=<number>
// adds a second seed, so a run can be widened.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "actions/json_document.h"
#include "actions/markup.h"
#include "actions/math.h"
#include "actions/registry.h"
#include "snippets/template.h"
#include "text/unicode_text.h"

namespace qv {
namespace {

// Each of the five tests starts its own generator from this seed, so they draw 200,000 inputs in
// all and adding or filtering tests does not change what the others see.
constexpr std::uint64_t kFixedSeed = 0x5EED'0A11'AC71'0215;
// Sized to stay within seconds under the sanitizers on a loaded machine.
constexpr int kIterationsPerSeed = 40'000;

std::vector<std::uint64_t> seeds() {
  std::vector<std::uint64_t> out = {kFixedSeed};
  // Base 0 lets the variable be decimal or, with a 0x prefix, hexadecimal. The extra seed runs
  // after the fixed one and doubles the number of inputs.
  if (const char* extra = std::getenv("QV_FUZZ_SEED")) out.push_back(std::strtoull(extra, nullptr, 0));
  return out;
}

// Makes any input printable on one line of a failure report. The backslash is escaped as well, so
// a \x in the output stands for an escaped byte and not for text from the input: a tab becomes
// \x09 and a backslash \x5c.
std::string escaped(std::string_view s) {
  std::string out;
  for (const char c : s) {
    // Where char is signed, a byte from 0x80 up would be negative and b >> 4 would index before
    // kHex.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += c;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// Builds inputs from a target's own vocabulary, random bytes (ill-formed UTF-8
// included) and mutations of known-good examples.
class InputMaker {
 public:
  InputMaker(std::uint64_t seed, std::vector<std::string> tokens, std::vector<std::string> examples)
      : rng_(seed), tokens_(std::move(tokens)), examples_(std::move(examples)) {}

  std::string next() {
    // Half of the inputs are mutated examples, since 3, 4 and 5 all reach the default; the other
    // three kinds get a sixth each. Adding a case, or changing the size of a list, shifts the
    // later draws and so changes the inputs a seed stands for.
    switch (pick(6)) {
      case 0:
        // Gives 0 to 39 tokens, so the empty input occurs as well.
        return random_tokens(pick(40));
      case 1:
        return random_bytes(pick(64));
      case 2:
        return nested(pick(300));
      default:
        return mutate(examples_[pick(examples_.size())]);
    }
  }

 private:
  // Returns 0 to n - 1. n must be at least 1, because 0 - 1 wraps to the largest size_t; the token
  // and example lists must therefore not be empty.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  std::string random_tokens(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += tokens_[pick(tokens_.size())];
    return out;
  }

  std::string random_bytes(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += static_cast<char>(pick(256));
    return out;
  }

  // Wraps an example in up to 299 levels of one kind of bracket or prefix. Depth 3 with the round
  // brackets turns 1/0 into (((1/0))); the "-" pair has no closer and just builds a run of signs.
  std::string nested(std::size_t depth) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kPairs = {{
        {"[", "]"}, {"{\"a\":", "}"}, {"(", ")"}, {"-", ""}, {"**", "**"}, {"{{", "}}"},
    }};
    const auto& [open, close] = kPairs[pick(kPairs.size())];
    std::string inner = examples_[pick(examples_.size())];
    std::string out;
    for (std::size_t i = 0; i < depth; ++i) out += open;
    out += inner;
    // Sometimes unbalanced.
    const std::size_t closing = pick(4) == 0 ? pick(depth + 1) : depth;
    // One time in four the number of closers is drawn from 0 to depth, so some may be missing but
    // there are never more than openers. Drawing from depth + 1 values also keeps pick's argument
    // valid at depth 0.
    for (std::size_t i = 0; i < closing; ++i) out += close;
    return out;
  }

  // Applies one to four edits, each to the result of the one before, so the position is drawn anew
  // every round.
  std::string mutate(std::string s) {
    const std::size_t rounds = 1 + pick(4);
    for (std::size_t r = 0; r < rounds; ++r) {
      // May equal s.size(), which is right for an insertion at the end. The edits that need an
      // existing byte clamp it: for "2+3" the position is 0 to 3, and 3 becomes 2 when deleting or
      // flipping.
      const std::size_t at = s.empty() ? 0 : pick(s.size() + 1);
      switch (pick(7)) {
        case 0:  // insert a token
          s.insert(at, tokens_[pick(tokens_.size())]);
          break;
        case 1:  // delete a span
          if (!s.empty()) s.erase(std::min(at, s.size() - 1), 1 + pick(8));
          break;
        case 2:  // flip a byte
          if (!s.empty()) s[std::min(at, s.size() - 1)] = static_cast<char>(pick(256));
          break;
        case 3:  // duplicate a span
          if (!s.empty()) {
            const std::size_t from = pick(s.size());
            // substr makes a copy and stops at the end of the string, so inserting part of s into
            // itself is fine and a span near the end just comes out shorter.
            s.insert(at, s.substr(from, 1 + pick(16)));
          }
          break;
        case 4:  // splice another example
          s.insert(at, examples_[pick(examples_.size())]);
          break;
        case 5:  // a huge number
          // One digit repeated 1 to 400 times. Past 309 digits a run of a non-zero digit exceeds
          // the range of a double.
          s.insert(at, std::string(1 + pick(400), static_cast<char>('0' + pick(10))));
          break;
        default:  // a stray multi-byte or ill-formed sequence
          // The position counts bytes, not characters, so this or another insertion can also split
          // a multi-byte character already in the text.
          s.insert(at, pick(2) == 0 ? std::string("\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80") : std::string("\xC3\xED\xA0\x80\xFF"));
          break;
      }
    }
    return s;
  }

  std::mt19937_64 rng_;
  std::vector<std::string> tokens_;
  std::vector<std::string> examples_;
};

// Runs `check` on the generated inputs of each seed; stops at the first failing
// input and reports it.
void run_target(const std::vector<std::string>& tokens, const std::vector<std::string>& examples,
                const std::function<void(const std::string&)>& check) {
  for (const std::uint64_t seed : seeds()) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // A new maker for each seed keeps the inputs of one seed independent of how many were drawn
    // from another.
    InputMaker maker(seed, tokens, examples);
    for (int i = 0; i < kIterationsPerSeed; ++i) {
      const std::string input = maker.next();
      // The trace lives for one iteration, so a failure inside check is reported with its own
      // input and seed only.
      SCOPED_TRACE("input \"" + escaped(input) + "\"");
      check(input);
      // An EXPECT does not stop anything, and an ASSERT inside check only leaves check itself, so
      // this test is what ends the loops. It also skips the remaining seed.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Accepts an optional minus, at least one digit, and optionally a point with 1 to 10 digits that
// do not end in 0. So "-0.5" and "12" pass, while "2.50", "5.", ".5" and "1e21" do not.
bool looks_like_math_result(std::string_view s) {
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  const std::size_t point = s.find('.');
  const std::string_view whole = s.substr(0, point);
  if (whole.empty() || whole.find_first_not_of("0123456789") != std::string_view::npos) return false;
  if (point == std::string_view::npos) return true;
  const std::string_view fraction = s.substr(point + 1);
  return !fraction.empty() && fraction.size() <= 10 && fraction.find_first_not_of("0123456789") == std::string_view::npos &&
         fraction.back() != '0';
}

TEST(RandomizedInputTest, EvaluateMath) {
  run_target({"0", "1", "2", "9", "05", ".", "5.", ".5", "+", "-", "*", "/", "%", "^", "(", ")", " ", "\t", "\n",
              "\v", "\u00A0", "x", ",", "1e5", "999999999999999999999"},
             {"2+3", "10/4", "-(2^-40)", "(2+3)*4", "2^3^2", "7%-3", "1/0", "1.2.3+1", "--2", "2^1000"},
             [](const std::string& input) {
               const actions::ActionResult result = actions::evaluate_math(input);
               // The predicate must agree with the evaluator in both directions: offering an
               // expression that fails is as much an error as hiding one that works.
               EXPECT_EQ(actions::math_applies(input), result.has_value());
               if (result) {
                 EXPECT_TRUE(looks_like_math_result(*result)) << *result;
               } else {
                 EXPECT_TRUE(result.error().kind() == actions::ActionError::Kind::kInvalidExpression ||
                             result.error().kind() == actions::ActionError::Kind::kNotFiniteResult);
               }
             });
}

TEST(RandomizedInputTest, FormatJson) {
  run_target({"{", "}", "[", "]", ",", ":", "\"", "\\", "\\u", "d83d", "dc00", "00e9", "true", "false", "null",
              "-", "0", "1", "1e400", "1e-400", ".5", "e+", "18446744073709551616", " ", "\r\n", "\t", "\"k\"",
              "\x01", "\u00A0"},
             {"[1,[2,{}],[]]", R"({"b":1,"a":2,"b":3})", R"({"s":"\u00e9\/\ud83d\ude00","n":-0,"e":1.5e-6})",
              "[18446744073709551615,-9223372036854775808,1e16]", "[]", "{}", "\"x\"", "42"},
             [](const std::string& input) {
               const actions::ActionResult result = actions::format_json(input);
               EXPECT_EQ(actions::is_valid_json(input), result.has_value());
               const std::string_view rest = text::trim_start(input);
               const bool bracketed = !rest.empty() && (rest.front() == '{' || rest.front() == '[');
               // json_applies is narrower than is_valid_json. A bare 42 is a complete JSON value,
               // yet it must not be offered, because the text does not start with a brace or
               // square bracket after leading space is trimmed.
               EXPECT_EQ(actions::json_applies(input), bracketed && result.has_value());
               if (result) {
                 // Formatting is a fixed point: the output reads back to itself.
                 EXPECT_EQ(actions::format_json(*result).value_or("<refused>"), *result);
               } else {
                 EXPECT_EQ(result.error().kind(), actions::ActionError::Kind::kInvalidJson);
                 EXPECT_NE(result.error().message().find(" at line "), std::string::npos);
               }
             });
}

TEST(RandomizedInputTest, ConvertMarkup) {
  run_target({"<", ">", "</", "<p>", "</p>", "<br/>", "<script>", "</script>", "<!--", "-->", "&amp;", "&lt;",
              "&gt;", "&nbsp;", "&#39;", "```", "#", "## ", "> ", "---", "***", "___", "![", "[", "](", ")", "`",
              "**", "__", "~~", "*", "_", " ", "\n", "\r\n", "a", "\u017F", "\u212A", "\v"},
             {"<p>Hello&nbsp;<b>world</b></p>", "# Title\n\nSome **bold** and _it_ text", "[docs](x) ![logo](x)",
              "```js\r\ncode\r\n```", "snake_case_name", "2*3*4", "&lt;b&gt;", "a __b__ c ~~d~~ `e`"},
             [](const std::string& input) {
               const std::string converted = actions::convert_markup(input);
               EXPECT_LE(converted.size(), input.size());
               // The action applies exactly when converting would change something, so text that
               // comes back unchanged must not be offered it.
               EXPECT_EQ(actions::markup_applies(input), converted != input);
               // Cleaning may lengthen the text (bare LF becomes CR LF), so only run it.
               static_cast<void>(actions::strip_markup(input));
             });
}

TEST(RandomizedInputTest, ParseTemplate) {
  run_target({"{{", "}}", "{", "}", " ", "\t", "\n", "\r", "a", "name", "\u00E9", "\u00A0", "{{a}}", "{{ b }}"},
             {"Hello {{ name }}!", "{{{name}}}", "{{a}}}", "{{ {{a}} }}", "{{a}} {{b}} {{a}}", "x {{name",
              "{{" + std::string(64, 'n') + "}}"},
             [](const std::string& input) {
               const std::vector<snippets::TemplateSegment> segments = snippets::parse_template(input);
               // Marks the end of the previous segment. Gaps between segments are allowed, as in
               // "Hello {{ name }}!", where the braces and the spaces around the name belong to no
               // segment.
               const char* cursor = input.data();
               snippets::TemplateValues values;
               for (const snippets::TemplateSegment& segment : segments) {
                 // Views into the template, in order, never overlapping.
                 ASSERT_GE(segment.text.data(), cursor);
                 // These two are ASSERTs because the cursor and the text checks below mean nothing
                 // once a view points outside the template.
                 ASSERT_LE(segment.text.data() + segment.text.size(), input.data() + input.size());
                 cursor = segment.text.data() + segment.text.size();
                 if (segment.kind == snippets::TemplateSegment::Kind::kLiteral) {
                   EXPECT_FALSE(segment.text.empty());
                 } else {
                   EXPECT_EQ(text::trim(segment.text), segment.text);
                   EXPECT_EQ(segment.text.find_first_of("{}\r\n"), std::string_view::npos);
                   // Repeated names share one entry, so "{{a}} {{b}} {{a}}" yields two values, and
                   // template_variables must also report two.
                   values[std::string(segment.text)] = "v";
                 }
               }
               const auto variables = snippets::template_variables(input);
               EXPECT_EQ(variables.size(), values.size());
               // A value for every name found must be enough to fill the template, and the check
               // below wants a refusal when names exist but no values are given. Together they tie
               // filling to the same variables that parsing reports.
               EXPECT_TRUE(snippets::fill_template(input, values).has_value());
               if (!values.empty()) {
                 EXPECT_FALSE(snippets::fill_template(input, {}).has_value());
               }
             });
}

TEST(RandomizedInputTest, EveryActionOnMixedText) {
  run_target({"a", "Z", "\u00DF", "\u03A3", "\uFB01", "'", "-", " ", "\n", "\r\n", "2", "+", "{", "[", "]", "}",
              "<b>", "**", "_", "@", ".com", "https://", "www.", "(", ")", "+39 ", "300 000 0000", "\xFF", "\xC3"},
             {"Hello", "a@b.com", "https://a.com/x).", "+1-202-555-0100", "<p>x</p>", "[1,2]", "2+3", "don't"},
             [](const std::string& input) {
               for (const actions::ActionDefinition& row : actions::action_registry()) {
                 if (row.generative) continue;
                 const bool applies = row.applies(input);
                 const actions::ActionResult result = row.run(input);
                 // For these rows applies must predict success exactly. The other rows are still
                 // called, even where applies is false, but their outcome is not compared, so for
                 // them only a crash or a sanitizer report would show.
                 if (row.id.starts_with("extract-") || row.id == "evaluate-math") {
                   EXPECT_EQ(applies, result.has_value()) << row.id;
                 }
               }
             });
}

}  // namespace
}  // namespace qv
