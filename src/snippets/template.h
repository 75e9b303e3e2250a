// Snippet templates: text with "{{name}}" placeholders, split into literal and
// placeholder segments, filled from a map of values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qv::snippets {

struct TemplateSegment {
  enum class Kind : std::uint8_t { kLiteral = 0, kVariable = 1 };
  Kind kind;
  // A Literal: the template text it covers, unchanged. A Variable: the placeholder
  // name, trimmed. Both are views into the template text.
  std::string_view text;

  bool operator==(const TemplateSegment&) const = default;
};

inline constexpr std::size_t kMaxSnippetNameLength = 80;
inline constexpr std::size_t kMaxPlaceholderNameLength = 64;

class SnippetError {
 public:
  // Variants in their fixed order.
  enum class Kind : std::uint8_t { kEmptyName, kNameTooLong, kEmptyTemplate, kMissingValue };

  static SnippetError empty_name() { return SnippetError(Kind::kEmptyName, 0); }
  static SnippetError name_too_long() { return SnippetError(Kind::kNameTooLong, kMaxSnippetNameLength); }
  static SnippetError empty_template() { return SnippetError(Kind::kEmptyTemplate, 0); }
  static SnippetError missing_value() { return SnippetError(Kind::kMissingValue, 0); }

  Kind kind() const { return kind_; }
  // Only for kNameTooLong, where it is always kMaxSnippetNameLength; else 0.
  std::size_t max() const { return max_; }

  // "EmptyName", "NameTooLong", ...
  std::string_view kind_name() const;
  // The fixed English text of the variant.
  std::string message() const;
  // The kind the page receives: "emptyName", "nameTooLong", "emptyTemplate" or
  // "missingValue".
  std::string_view page_kind() const;

  bool operator==(const SnippetError&) const = default;

 private:
  SnippetError(Kind kind, std::size_t max) : kind_(kind), max_(max) {}

  Kind kind_;
  std::size_t max_;
};

// Values by placeholder name; heterogeneous lookup avoids a copy per placeholder.
using TemplateValues = std::map<std::string, std::string, std::less<>>;

// Splits a template into segments. A candidate between "{{" and "}}" is a
// placeholder only when its trimmed text has 1 to 64 characters and holds none of
// "{", "}", CR and LF; anything else stays literal. No Literal is empty.
std::vector<TemplateSegment> parse_template(std::string_view template_text);

// Replaces every placeholder by its value. MissingValue, and no output at all,
// when any placeholder has no value or a blank one.
[[nodiscard]]
std::expected<std::string, SnippetError> fill_template(std::string_view template_text, const TemplateValues& values);

// The length in UTF-16 units of what fill_template would make, found without
// making it, or the MissingValue that fill_template would give.
[[nodiscard]] std::expected<std::size_t, SnippetError> filled_utf16_length(std::string_view template_text,
                                                                           const TemplateValues& values);

// The distinct placeholder names in order of first appearance.
std::vector<std::string> template_variables(std::string_view template_text);

}  // namespace qv::snippets
