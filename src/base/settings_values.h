// File: base/settings_values.h
//
// The program's settings as values: what the settings store reads them into
// and what the features act on. Kept apart from the store so a feature can
// take a setting without depending on storage.
//
// Example:
//   language_code(TranslationLanguage::kJa);   // "ja"
//   parse_language_code("ja");                 // TranslationLanguage::kJa
//   parse_language_code("JA");                 // nullopt: codes are exact
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

inline constexpr std::uint32_t kDefaultRetentionLimit = 2000;

// Target language of the translate-preferred action. The enumerator's value is
// the language's index.
enum class TranslationLanguage : std::uint8_t { kIt, kEs, kFr, kDe, kPt, kNl, kPl, kRu, kTr, kZh, kJa, kKo };

inline constexpr std::array<TranslationLanguage, 12> kTranslationLanguages{
    TranslationLanguage::kIt, TranslationLanguage::kEs, TranslationLanguage::kFr, TranslationLanguage::kDe,
    TranslationLanguage::kPt, TranslationLanguage::kNl, TranslationLanguage::kPl, TranslationLanguage::kRu,
    TranslationLanguage::kTr, TranslationLanguage::kZh, TranslationLanguage::kJa, TranslationLanguage::kKo};

constexpr std::size_t language_index(TranslationLanguage language) { return static_cast<std::size_t>(language); }

// "it", "es", ... "ko".
constexpr std::string_view language_code(TranslationLanguage language) {
  constexpr std::array<std::string_view, kTranslationLanguages.size()> kCodes{"it", "es", "fr", "de", "pt", "nl",
                                                                              "pl", "ru", "tr", "zh", "ja", "ko"};
  return kCodes[language_index(language)];
}

// The language whose code is exactly this text.
constexpr std::optional<TranslationLanguage> parse_language_code(std::string_view text) {
  for (TranslationLanguage language : kTranslationLanguages) {
    if (language_code(language) == text) return language;
  }
  return std::nullopt;
}

struct AppSettings {
  std::string language = "en";                                                    // "en" or "it"
  std::optional<std::uint32_t> history_retention_limit = kDefaultRetentionLimit;  // absent: unlimited; never 0
  bool delete_pinned_allowed = false;
  bool launch_at_startup = false;  // the stored choice, not the registration's state
  TranslationLanguage translation_language = TranslationLanguage::kIt;

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

}  // namespace qv
