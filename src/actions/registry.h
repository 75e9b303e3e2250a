// The fixed, ordered table of the thirteen text actions, the two lookups over it
// and the record the page receives for an applicable action.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "actions/action_error.h"
#include "ai/prompts.h"
#include "base/json.h"
#include "base/settings_values.h"

namespace qv::actions {

// Which request a generative row makes, and which texts the AI rows apply to.
using ai::GenerativeKind;
using ai::generative_action_applies;

using RunOperation = ActionResult (*)(std::string_view text);
using AppliesPredicate = bool (*)(std::string_view text);

// One row of the registry.
struct ActionDefinition {
  bool generative;
  GenerativeKind generative_kind;  // kImproveText in offline rows, where it means nothing
  RunOperation run;                // null in generative rows
  std::string_view id;
  AppliesPredicate applies;  // pure; never fails
};

// The 13 rows in their fixed order: clean-whitespace, uppercase, lowercase,
// title-case, evaluate-math, format-json, strip-markup, extract-emails,
// extract-urls, extract-phones, improve-text, translate-preferred,
// translate-english.
std::span<const ActionDefinition> action_registry();

// The row whose id equals `id` byte for byte; UnknownAction with a copy of `id`
// otherwise.
[[nodiscard]] std::expected<const ActionDefinition*, ActionError> lookup_action(std::string_view id);

// An applicable action as the page receives it.
struct ActionDescriptor {
  std::string_view id;
  // Only for translate-preferred: the translation language of the settings.
  std::optional<TranslationLanguage> target_language;

  bool operator==(const ActionDescriptor&) const = default;
};

// {"id": ...} with "targetLanguage" (the two-letter code) second, and only when
// present.
void to_json(Json& json, const ActionDescriptor& descriptor);

// The actions that apply to `text`, in registry order. Generative rows are skipped
// without running their predicate when `no_key` is true (no OpenAI key stored).
std::vector<ActionDescriptor> applicable_actions(std::string_view text, bool no_key,
                                                 TranslationLanguage translation_language);

}  // namespace qv::actions
