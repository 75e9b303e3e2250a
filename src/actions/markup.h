// The format-json and strip-markup actions.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "actions/action_error.h"

namespace re2 {
class RE2;
}

namespace qv::actions {

// Re-writes a JSON document with a two-space indent. InvalidJson carries the
// reader's error ("... at line L column C"); JsonFormat the writer's.
[[nodiscard]] ActionResult format_json(std::string_view text);

// True when the text, after its leading white space, starts with { or [ and
// format_json of the whole text succeeds.
bool json_applies(std::string_view text);

// One rewriting rule: every match of `pattern` is replaced by `replacement`, a
// template in the regular-expression engine's own form (\1 for group 1).
struct MarkupRule {
  const re2::RE2* pattern;
  std::string_view replacement;
};

// The 25 rules, in the order they are applied: HTML elements and tags, then the
// entities (&amp; last), then the Markdown line and inline forms. Compiled on first
// use, then shared read-only by every thread.
std::span<const MarkupRule> markup_rules();

// Applies every rule in order, each to the result of the previous one.
std::string convert_markup(std::string_view text);

// clean_whitespace of convert_markup.
std::string strip_markup(std::string_view text);

// True when convert_markup would change the text.
bool markup_applies(std::string_view text);

}  // namespace qv::actions
