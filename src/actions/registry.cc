/*
 * Holds the actions as one compile-time table and answers two questions from it: which row has a
 * given id, and which rows suit a given text. Each row pairs an id with a predicate, and offline
 * rows also carry the function to run. Lookup hands back a row without running it, so the caller
 * must check `generative` before calling `run`. The list of applicable actions is built by walking
 * the table once, and its descriptors can then be turned into JSON.
 */
#include "actions/registry.h"

#include <array>

#include "actions/extract.h"
#include "actions/markup.h"
#include "actions/math.h"
#include "actions/whitespace_case.h"
#include "text/unicode_text.h"

namespace qv::actions {
namespace {

// Named wrappers keep the table's run column uniform: every offline operation
// returns a result, even those that cannot fail.
[[nodiscard]] ActionResult run_clean_whitespace(std::string_view text) { return clean_whitespace(text); }
[[nodiscard]] ActionResult run_uppercase(std::string_view text) { return uppercase_text(text); }
[[nodiscard]] ActionResult run_lowercase(std::string_view text) { return lowercase_text(text); }
[[nodiscard]] ActionResult run_title_case(std::string_view text) { return title_case_text(text); }
[[nodiscard]] ActionResult run_strip_markup(std::string_view text) { return strip_markup(text); }

constexpr ActionDefinition offline(std::string_view id, RunOperation run, AppliesPredicate applies) {
  return {false, GenerativeKind::kImproveText, run, id, applies};
}

constexpr ActionDefinition generative(std::string_view id, GenerativeKind kind) {
  return {true, kind, nullptr, id, generative_action_applies};
}

// Row order is the order of the results, and rows sharing a predicate must stay adjacent for its
// answer to be reused. The size must match the rows: a larger one would leave an empty row with a
// null predicate at the end.
constexpr std::array<ActionDefinition, 13> kRegistry = {
    offline("clean-whitespace", run_clean_whitespace, always_applies),
    offline("uppercase", run_uppercase, has_letter),
    offline("lowercase", run_lowercase, has_letter),
    offline("title-case", run_title_case, has_letter),
    offline("evaluate-math", evaluate_math, math_applies),
    offline("format-json", format_json, json_applies),
    offline("strip-markup", run_strip_markup, markup_applies),
    offline("extract-emails", extract_emails, contains_email),
    offline("extract-urls", extract_urls, contains_url),
    offline("extract-phones", extract_phones, contains_phone),
    generative("improve-text", GenerativeKind::kImproveText),
    generative("translate-preferred", GenerativeKind::kTranslatePreferred),
    generative("translate-english", GenerativeKind::kTranslateEnglish),
};

}  // namespace

std::span<const ActionDefinition> action_registry() { return kRegistry; }

// The pointer refers to the static table, so it stays valid and must not be freed. Matching is
// case-sensitive: "Uppercase" finds nothing.
std::expected<const ActionDefinition*, ActionError> lookup_action(std::string_view id) {
  for (const ActionDefinition& row : kRegistry) {
    if (row.id == id) return &row;
  }
  return std::unexpected(ActionError::unknown_action(id));
}

void to_json(Json& json, const ActionDescriptor& descriptor) {
  // Assigning a fresh object drops whatever the caller's value held before.
  json = Json::object();
  json["id"] = descriptor.id;
  if (descriptor.target_language) json["targetLanguage"] = language_code(*descriptor.target_language);
}

std::vector<ActionDescriptor> applicable_actions(std::string_view text, bool no_key,
                                                 TranslationLanguage translation_language) {
  std::vector<ActionDescriptor> result;
  // Neighbouring rows often share a predicate (the three case actions, the three
  // AI actions); predicates are pure, so one answer serves the whole run of rows.
  AppliesPredicate last_predicate = nullptr;
  bool last_answer = false;
  for (const ActionDefinition& row : kRegistry) {
    if (row.generative && no_key) continue;
    // The null start value equals no row's predicate, so the first row reached always runs its
    // own.
    if (row.applies != last_predicate) {
      last_predicate = row.applies;
      last_answer = row.applies(text);
    }
    if (!last_answer) continue;
    // The id views a string literal, so the descriptor may outlive `text`.
    ActionDescriptor descriptor{row.id, std::nullopt};
    if (row.generative && row.generative_kind == GenerativeKind::kTranslatePreferred) {
      descriptor.target_language = translation_language;
    }
    result.push_back(std::move(descriptor));
  }
  return result;
}

}  // namespace qv::actions
