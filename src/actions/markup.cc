#include "actions/markup.h"

#include <re2/re2.h>

#include <array>
#include <memory>

#include "actions/json_document.h"
#include "actions/whitespace_case.h"
#include "text/unicode_text.h"

namespace qv::actions {
namespace {

// The engine folds case beyond ASCII under (?i) (k also matches U+212A KELVIN SIGN)
// and its \s leaves out VT. Both behaviours differ from what these rules mean, so
// case-insensitive words are spelled with explicit [Xx] classes and \s / \S with
// the six ASCII white-space characters.
#define QV_SPACE "[\\t\\n\\x0B\\f\\r ]"
#define QV_NON_SPACE "[^\\t\\n\\x0B\\f\\r ]"

struct RuleSource {
  const char* pattern;
  std::string_view replacement;
  // A match always contains one of these texts; a rule is skipped when the text
  // holds none of them, which spares a scan of the whole text per rule.
  std::array<std::string_view, 3> needles;
};

constexpr std::array<RuleSource, 25> kRuleSources = {{
    // HTML elements with their content, comments, line breaks, closing block tags,
    // then every other tag.
    {"(?s)<[Ss][Cc][Rr][Ii][Pp][Tt]\\b[^>]*>.*?</[Ss][Cc][Rr][Ii][Pp][Tt]" QV_SPACE "*>", "", {"<"}},
    {"(?s)<[Ss][Tt][Yy][Ll][Ee]\\b[^>]*>.*?</[Ss][Tt][Yy][Ll][Ee]" QV_SPACE "*>", "", {"<"}},
    {"(?s)<!--.*?-->", "", {"<!--"}},
    {"<[Bb][Rr]" QV_SPACE "*/?>", "\n", {"<"}},
    {"</(?:[Pp]|[Dd][Ii][Vv]|[Ll][Ii]|[Tt][Rr]|[Tt][Aa][Bb][Ll][Ee]|[Ss][Ee][Cc][Tt][Ii][Oo][Nn]"
     "|[Aa][Rr][Tt][Ii][Cc][Ll][Ee]|[Bb][Ll][Oo][Cc][Kk][Qq][Uu][Oo][Tt][Ee]|[Hh][1-6])" QV_SPACE "*>",
     "\n", {"</"}},
    {"</?[A-Za-z][^<>]*>", "", {"<"}},
    // Entities; &amp; last, so &amp;lt; stays &lt;.
    {"&[Nn][Bb][Ss][Pp];", " ", {"&"}},
    {"&[Ll][Tt];", "<", {"&"}},
    {"&[Gg][Tt];", ">", {"&"}},
    {"&[Qq][Uu][Oo][Tt];", "\"", {"&"}},
    {"&(?:[Aa][Pp][Oo][Ss]|#39);", "'", {"&"}},
    {"&[Aa][Mm][Pp];", "&", {"&"}},
    // Markdown lines: code fences, heading markers, closing hashes, quote markers,
    // horizontal rules. (?m) anchors at LF only, so a CR before the LF blocks $.
    {"(?m)^[ \\t]*```[A-Za-z0-9+#\\-]*[ \\t]*$", "", {"```"}},
    {"(?m)^[ \\t]*#{1,6}[ \\t]+", "", {"#"}},
    {"(?m)[ \\t]+#+[ \\t]*$", "", {"#"}},
    {"(?m)^[ \\t]*(?:>[ \\t]?)+", "", {">"}},
    {"(?m)^[ \\t]*(?:-{3,}|\\*{3,}|_{3,})[ \\t]*$", "", {"---", "***", "___"}},
    // Markdown inline forms: images, links, code, bold, strike-through, italic.
    {"!\\[([^\\]\\n]*)\\]\\([^)\\n]*\\)", "\\1", {"!["}},
    {"\\[([^\\]\\n]*)\\]\\([^)\\n]*\\)", "\\1", {"]("}},
    {"`([^`\\n]+)`", "\\1", {"`"}},
    {"\\*\\*(" QV_NON_SPACE "[^*\\n]*?" QV_NON_SPACE "|" QV_NON_SPACE ")\\*\\*", "\\1", {"**"}},
    {"(?m)(^|[^A-Za-z0-9_])__(" QV_NON_SPACE "[^_\\n]*?" QV_NON_SPACE "|" QV_NON_SPACE ")__", "\\1\\2", {"__"}},
    {"~~(" QV_NON_SPACE "[^~\\n]*?" QV_NON_SPACE "|" QV_NON_SPACE ")~~", "\\1", {"~~"}},
    {"\\*(" QV_NON_SPACE "[^*\\n]*?" QV_NON_SPACE "|" QV_NON_SPACE ")\\*", "\\1", {"*"}},
    {"(?m)(^|[^A-Za-z0-9_])_(" QV_NON_SPACE "[^_\\n]*?" QV_NON_SPACE "|" QV_NON_SPACE ")_", "\\1\\2", {"_"}},
}};

#undef QV_SPACE
#undef QV_NON_SPACE

class CompiledRules {
 public:
  CompiledRules() {
    RE2::Options options;
    options.set_log_errors(false);
    for (std::size_t i = 0; i < kRuleSources.size(); ++i) {
      patterns_[i] = std::make_unique<RE2>(kRuleSources[i].pattern, options);
      rules_[i] = {patterns_[i].get(), kRuleSources[i].replacement};
    }
  }

  static const CompiledRules& get() {
    static const CompiledRules compiled;  // thread-safe one-time initialisation
    return compiled;
  }

  std::span<const MarkupRule> rules() const { return rules_; }

 private:
  std::array<std::unique_ptr<RE2>, kRuleSources.size()> patterns_;
  std::array<MarkupRule, kRuleSources.size()> rules_{};
};

bool may_match(std::size_t rule, std::string_view text) {
  for (const std::string_view needle : kRuleSources[rule].needles) {
    if (!needle.empty() && text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

ActionResult format_json(std::string_view text) {
  const auto document = read_json(text);
  if (!document) return std::unexpected(ActionError::invalid_json(document.error().text()));
  // The writer has no failure of its own: every document the reader builds holds
  // only finite numbers and well-formed strings.
  return write_json(*document);
}

bool json_applies(std::string_view text) {
  const std::string_view rest = text::trim_start(text);
  if (rest.empty() || (rest.front() != '{' && rest.front() != '[')) return false;
  // Writing cannot fail, so checking the read is enough; the check builds nothing.
  return is_valid_json(text);
}

std::span<const MarkupRule> markup_rules() { return CompiledRules::get().rules(); }

std::string convert_markup(std::string_view text) {
  const std::span<const MarkupRule> rules = markup_rules();
  std::string current(text);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (may_match(i, current)) RE2::GlobalReplace(&current, *rules[i].pattern, rules[i].replacement);
  }
  return current;
}

std::string strip_markup(std::string_view text) { return clean_whitespace(convert_markup(text)); }

bool markup_applies(std::string_view text) {
  // Every replacement is strictly shorter than the match it replaces, so the
  // conversion changes the text exactly when some rule matches. Until the first
  // rule that matches, each rule sees the text unchanged; so the question is
  // whether any rule matches the original text, and no copy is needed.
  const std::span<const MarkupRule> rules = markup_rules();
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (may_match(i, text) && RE2::PartialMatch(text, *rules[i].pattern)) return true;
  }
  return false;
}

}  // namespace qv::actions
