/*
 * Splits snippet templates into literal text and {{name}} placeholders, then fills them, measures
 * the filled text or lists the variable names. All three go through parse_template, so they agree
 * on what counts as a placeholder. Its segments are views into the template text, which must stay
 * alive and unchanged while they are used. Filling and measuring also share one rule for values: a
 * missing or blank one fails the whole call.
 */
#include "snippets/template.h"

#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>

#include "base/error_form.h"
#include "base/utf.h"
#include "text/unicode_text.h"

namespace qv::snippets {
namespace {

using Kind = SnippetError::Kind;
using namespace fmt::literals;
using Max = decltype("max"_a = std::size_t());

constexpr ErrorForms<Kind::kMissingValue, Max> kForms{{{
    {Kind::kEmptyName, "EmptyName", "emptyName", "the snippet name cannot be empty"},
    {Kind::kNameTooLong, "NameTooLong", "nameTooLong", "the snippet name cannot be longer than {max} characters"},
    {Kind::kEmptyTemplate, "EmptyTemplate", "emptyTemplate", "the snippet template cannot be empty"},
    {Kind::kMissingValue, "MissingValue", "missingValue", "every template variable needs a value"},
}}};

bool is_placeholder_name(std::string_view name) {
  // The name arrives trimmed, so "{{  }}" is empty here and is rejected.
  if (name.empty() || name.find_first_of("{}\r\n") != std::string_view::npos) return false;
  return text::count_code_points_up_to(name, kMaxPlaceholderNameLength) <= kMaxPlaceholderNameLength;
}

}  // namespace

std::string_view SnippetError::kind_name() const { return kForms[kind_].name; }

std::string SnippetError::message() const {
  return kForms.format(kind_, Max(max_));
}

std::string_view SnippetError::page_kind() const { return kForms[kind_].page_kind; }

// Literals are cut out lazily: literal_start marks the first byte not yet emitted, scan where the
// next search begins. For "Hi {{ name }}!" open is 3 and close 11, which gives the literal "Hi ",
// the variable "name" and, after the loop, the literal "!".
std::vector<TemplateSegment> parse_template(std::string_view template_text) {
  constexpr std::string_view kOpen = "{{";
  constexpr std::string_view kClose = "}}";
  std::vector<TemplateSegment> segments;
  std::size_t literal_start = 0;
  std::size_t scan = 0;
  while (true) {
    const std::size_t open = template_text.find(kOpen, scan);
    if (open == std::string_view::npos) break;
    const std::size_t close = template_text.find(kClose, open + kOpen.size());
    // Without a later "}}" no further placeholder can be complete, so the rest of the text becomes
    // a literal.
    if (close == std::string_view::npos) break;
    const std::size_t name_start = open + kOpen.size();
    const std::string_view name = text::trim(template_text.substr(name_start, close - name_start));
    // A rejected candidate stays in the surrounding literal, and the search goes
    // on behind its "}}", never inside it.
    scan = close + kClose.size();
    // literal_start stays behind here. In "{{}} {{x}}" the empty name is rejected, and the next
    // round emits "{{}} " as one literal before the variable x.
    if (!is_placeholder_name(name)) continue;
    // Adjacent placeholders such as "{{a}}{{b}}" leave nothing between them, and no empty literal
    // is emitted.
    if (literal_start < open) {
      segments.push_back({TemplateSegment::Kind::kLiteral, template_text.substr(literal_start, open - literal_start)});
    }
    segments.push_back({TemplateSegment::Kind::kVariable, name});
    literal_start = scan;
  }
  if (literal_start < template_text.size()) {
    segments.push_back({TemplateSegment::Kind::kLiteral, template_text.substr(literal_start)});
  }
  return segments;
}

std::expected<std::string, SnippetError> fill_template(std::string_view template_text, const TemplateValues& values) {
  const std::vector<TemplateSegment> segments = parse_template(template_text);
  // Every placeholder is checked before any output: all or nothing.
  std::vector<std::string_view> replacements;
  replacements.reserve(segments.size());
  std::size_t length = 0;
  for (const TemplateSegment& segment : segments) {
    if (segment.kind == TemplateSegment::Kind::kLiteral) {
      replacements.push_back(segment.text);
    } else {
      const auto it = values.find(segment.text);
      if (it == values.end() || text::is_blank(it->second)) return std::unexpected(SnippetError::missing_value());
      replacements.push_back(it->second);
    }
    length += replacements.back().size();
  }
  std::string out;
  out.reserve(length);
  // Values are inserted as they are and not parsed again, so a value containing "{{x}}" appears
  // literally in the result.
  for (const std::string_view piece : replacements) out += piece;
  return out;
}

// Measures the text fill_template would produce without building it, so the checks on values must
// stay the same in both. With a = U+1F600, which takes two UTF-16 units, "{{a}}-{{a}}" gives 2 + 1
// + 2 = 5.
std::expected<std::size_t, SnippetError> filled_utf16_length(std::string_view template_text,
                                                             const TemplateValues& values) {
  // A value used many times is measured once.
  std::unordered_map<const std::string*, std::size_t> value_units;
  std::size_t units = 0;
  for (const TemplateSegment& segment : parse_template(template_text)) {
    if (segment.kind == TemplateSegment::Kind::kLiteral) {
      units += utf16_length(segment.text);
      continue;
    }
    const auto it = values.find(segment.text);
    if (it == values.end() || text::is_blank(it->second)) return std::unexpected(SnippetError::missing_value());
    // The key is the address of the value inside values, which stays put because the map is not
    // changed here. The 0 is overwritten at once when the entry is fresh.
    const auto [measured, fresh] = value_units.try_emplace(&it->second, 0);
    if (fresh) measured->second = utf16_length(it->second);
    units += measured->second;
  }
  return units;
}

std::vector<std::string> template_variables(std::string_view template_text) {
  std::vector<std::string> names;
  std::unordered_set<std::string_view> seen;
  for (const TemplateSegment& segment : parse_template(template_text)) {
    // insert reports false for a name already seen, so each name is listed once, in order of first
    // appearance.
    if (segment.kind == TemplateSegment::Kind::kVariable && seen.insert(segment.text).second) {
      names.emplace_back(segment.text);
    }
  }
  return names;
}

}  // namespace qv::snippets
