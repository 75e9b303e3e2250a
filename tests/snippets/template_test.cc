#include "snippets/template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "support/temp_folder.h"

namespace qv::snippets {
namespace {

using Kind = TemplateSegment::Kind;

TemplateSegment lit(std::string_view text) { return {Kind::kLiteral, text}; }
TemplateSegment var(std::string_view name) { return {Kind::kVariable, name}; }

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ParseTemplateTest, PlaceholdersAndLiterals) {
  const std::string name_64 = repeat("\u00E9", 64);
  const std::string name_65 = repeat("\u00E9", 65);
  const std::string at_64 = "{{" + name_64 + "}}";
  const std::string at_65 = "{{" + name_65 + "}}";
  struct Case {
    std::string_view name;
    std::string_view input;
    std::vector<TemplateSegment> want;
  };
  const Case cases[] = {
      {"trimmed name", "Hello {{ name }}!", {lit("Hello "), var("name"), lit("!")}},
      {"empty braces", "a{{}}b", {lit("a{{}}b")}},
      {"blank braces", "{{ \t }}", {lit("{{ \t }}")}},
      {"64 characters", at_64, {var(name_64)}},
      {"65 characters", at_65, {lit(at_65)}},
      {"triple braces", "{{{name}}}", {lit("{{{name}}}")}},
      {"extra closing brace", "{{a}}}", {var("a"), lit("}")}},
      {"name across a line break", "{{first\nname}}", {lit("{{first\nname}}")}},
      {"name with CR", "{{a\rb}}", {lit("{{a\rb}}")}},
      {"inner spaces kept", "{{ first name }}", {var("first name")}},
      {"unterminated", "x {{a}} y {{name", {lit("x "), var("a"), lit(" y {{name")}},
      {"valid inside rejected", "{{ {{a}} }}", {lit("{{ {{a}} }}")}},
      {"rejected then valid", "{{}}{{b}}", {lit("{{}}"), var("b")}},
      {"touching placeholders", "{{a}}{{b}}", {var("a"), var("b")}},
      {"unicode spaces trimmed", "{{\u00A0x\u3000}}", {var("x")}},
      {"no placeholders", "plain text", {lit("plain text")}},
      {"empty template", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_template(c.input), c.want);
  }
}

TEST(FillTemplateTest, ValuesAreCopiedAsGiven) {
  struct Case {
    std::string_view name;
    std::string_view input;
    TemplateValues values;
    std::string_view want;
  };
  const Case cases[] = {
      {"value keeps its spaces", "Hello {{ name }}!", {{"name", "Ada "}}, "Hello Ada !"},
      {"repeated name, extra value ignored", "{{a}} {{b}} {{a}}", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, "1 2 1"},
      {"no placeholders, empty map", "plain {{}}", {}, "plain {{}}"},
      {"braces in values are not parsed again", "{{a}}", {{"a", "{{b}}\n"}}, "{{b}}\n"},
      {"one space between letters", "{{a}}", {{"a", "x y"}}, "x y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto filled = fill_template(c.input, c.values);
    ASSERT_TRUE(filled.has_value()) << filled.error().message();
    EXPECT_EQ(*filled, c.want);
  }
}

TEST(FillTemplateTest, AnyMissingOrBlankValueFailsTheWholeFill) {
  const std::pair<std::string_view, TemplateValues> cases[] = {
      {"{{a}} {{b}}", {{"a", "1"}}},
      {"{{a}}", {{"a", "   "}}},
      {"{{a}}", {{"a", "\u00A0\n"}}},
      {"{{a}}", {{"a", ""}}},
      {"{{Name}}", {{"name", "x"}}},
  };
  for (const auto& [input, values] : cases) {
    const auto filled = fill_template(input, values);
    ASSERT_FALSE(filled.has_value()) << input;
    EXPECT_EQ(filled.error(), SnippetError::missing_value());
    EXPECT_EQ(filled.error().message(), "every template variable needs a value");
  }
}

TEST(TemplateVariablesTest, DistinctNamesInFirstAppearanceOrder) {
  EXPECT_EQ(template_variables("{{b}} {{a}} {{ b }} {{a}}"), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(template_variables("no {{ }} placeholders").empty());
}

// The cases the page's fake bridges are checked against too, so both sides
// read a placeholder the same way.
TEST(TemplateVariablesTest, SharedCases) {
  const std::string text = testing_support::read_file(QV_TEMPLATE_CASES_FILE);
  ASSERT_FALSE(text.empty()) << "cannot read " << QV_TEMPLATE_CASES_FILE;
  const Json cases = Json::parse(text)["cases"];
  ASSERT_FALSE(cases.empty());
  for (const Json& c : cases) {
    const std::string input = c["template"].get<std::string>();
    SCOPED_TRACE(input);
    EXPECT_EQ(template_variables(input), c["variables"].get<std::vector<std::string>>());
  }
}

TEST(SnippetErrorTest, MessagesAndPageKinds) {
  const std::tuple<SnippetError, std::string_view, std::string_view> cases[] = {
      {SnippetError::empty_name(), "the snippet name cannot be empty", "emptyName"},
      {SnippetError::name_too_long(), "the snippet name cannot be longer than 80 characters", "nameTooLong"},
      {SnippetError::empty_template(), "the snippet template cannot be empty", "emptyTemplate"},
      {SnippetError::missing_value(), "every template variable needs a value", "missingValue"},
  };
  for (const auto& [error, message, kind] : cases) {
    EXPECT_EQ(error.message(), message);
    EXPECT_EQ(error.page_kind(), kind);
  }
  EXPECT_EQ(SnippetError::name_too_long().max(), 80u);
}

}  // namespace
}  // namespace qv::snippets
