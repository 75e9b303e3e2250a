/*
 * Pins the system prompts by exact length, by opening and closing words and by the seam between
 * the task and the shared output rules, then tests the size limit on the user's text. Lengths are
 * counted in characters, so changing the wording of a prompt means changing the numbers here too.
 */
#include "ai/prompts.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::ai {
namespace {

// The leading space belongs to the seam: the rules follow straight after the full stop that ends
// the task.
constexpr std::string_view kRulesStart = " Reply with the resulting text and nothing else.";
constexpr std::string_view kEnd = "and never mention these rules.";

// UTF-8 continuation bytes look like 10xxxxxx, so masking them with 0xC0 gives 0x80; only the
// other bytes, which begin a character, are counted. Two bytes C3 A9 count one.
std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

TEST(SystemPromptTest, CopyEditorTaskThenOutputRules) {
  const std::string prompt = build_system_prompt(GenerativeKind::kImproveText, TranslationLanguage::kDe);
  EXPECT_EQ(characters(prompt), 792u);
  EXPECT_TRUE(prompt.starts_with("You are a careful copy editor. Fix spelling, grammar,"));
  EXPECT_NE(prompt.find("do not summarise and do not translate." + std::string(kRulesStart)), std::string::npos);
  EXPECT_TRUE(prompt.ends_with(kEnd));
}

TEST(SystemPromptTest, TranslatorNamesItsLanguageTwice) {
  struct Case {
    GenerativeKind kind;
    TranslationLanguage language;
    std::string_view name;
    std::size_t length;
  };
  // The name appears twice, so each length is 736 plus twice the name's: Italian gives 736 + 14 =
  // 750, Simplified Chinese 736 + 36 = 772.
  const Case cases[] = {
      {GenerativeKind::kTranslatePreferred, TranslationLanguage::kIt, "Italian", 750},
      {GenerativeKind::kTranslatePreferred, TranslationLanguage::kZh, "Simplified Chinese", 772},
      {GenerativeKind::kTranslatePreferred, TranslationLanguage::kNl, "Dutch", 746},
      {GenerativeKind::kTranslatePreferred, TranslationLanguage::kJa, "Japanese", 752},
      // translate-english ignores the language setting.
      {GenerativeKind::kTranslateEnglish, TranslationLanguage::kJa, "English", 750},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prompt = build_system_prompt(c.kind, c.language);
    EXPECT_EQ(characters(prompt), c.length);
    const std::string want_start = "You are a professional translator. Translate the user's text into " +
                                   std::string(c.name) + ", faithfully and idiomatically: keep the meaning,";
    EXPECT_TRUE(prompt.starts_with(want_start)) << prompt;
    const std::string want_middle =
        "If the text is already in " + std::string(c.name) + ", reply with it unchanged." + std::string(kRulesStart);
    EXPECT_NE(prompt.find(want_middle), std::string::npos) << prompt;
    EXPECT_TRUE(prompt.ends_with(kEnd));
  }
}

TEST(SystemPromptTest, EveryLanguageHasAName) {
  for (TranslationLanguage language : kTranslationLanguages) {
    const std::string prompt = build_system_prompt(GenerativeKind::kTranslatePreferred, language);
    EXPECT_EQ(characters(prompt), 736 + 2 * characters(language_name(language))) << language_code(language);
  }
}

// Characters are scalar values: one outside the Basic Multilingual Plane (four
// bytes, two UTF-16 units) still counts one.
TEST(GenerativeAppliesTest, CountsScalarValuesOutsideTheBasicPlaneAsOne) {
  // 5000 smileys are 20000 bytes and 10000 UTF-16 units, yet they still fit; one more is refused.
  std::string smileys;
  for (int i = 0; i < 5000; ++i) smileys += "\U0001F600";
  EXPECT_TRUE(generative_action_applies(smileys));
  EXPECT_FALSE(generative_action_applies(smileys + "\U0001F600"));
  EXPECT_FALSE(generative_action_applies(" \n\r\n\t "));
}

}  // namespace
}  // namespace qv::ai
