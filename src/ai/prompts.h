// File: ai/prompts.h
//
// The three AI actions: which request each makes, the system prompt sent with
// it, and the rule for which texts they apply to.
//
// Example:
//   build_system_prompt(GenerativeKind::kTranslatePreferred, TranslationLanguage::kJa);
//   // "You are a professional translator. Translate the user's text into Japanese, ..."
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/settings_values.h"

namespace qv::ai {

// The request an AI action makes; the value is fixed.
enum class GenerativeKind : std::uint8_t {
  kImproveText = 0,
  kTranslatePreferred = 1,
  kTranslateEnglish = 2,
};

inline constexpr std::size_t kMaxGenerativeCharacters = 5000;

// The task of the kind, one space and the output rules. `language` names the
// target of kTranslatePreferred and is ignored by the other kinds.
[[nodiscard]] std::string build_system_prompt(GenerativeKind kind, TranslationLanguage language);

// The English name the translator prompt uses: "Italian", ..., "Simplified Chinese".
std::string_view language_name(TranslationLanguage language);

// A text that is not blank and has at most 5000 characters (scalar values),
// white space at either end included.
bool generative_action_applies(std::string_view text);

}  // namespace qv::ai
