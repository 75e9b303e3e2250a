/*
 * Pins the table of actions, the lookup by id and the choice of actions offered for a text. Lookup
 * has to lead back to the rows of the table itself, and the offered list has to follow the table's
 * order. That choice depends on the text, on whether a key is stored and, for translation, on the
 * target language, and it is compared as JSON text. The limit for generative actions and the
 * wording and kind of the errors are checked on their own.
 */
#include "actions/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::actions {
namespace {

// Comparing the serialized text pins the ids, their order and the member names in one step.
// Starting from an array makes an empty list print as [] and not as null.
std::string dump(const std::vector<ActionDescriptor>& descriptors) {
  Json list = Json::array();
  for (const ActionDescriptor& d : descriptors) list.push_back(d);
  return list.dump();
}

TEST(RegistryTest, ThirteenRowsInOrder) {
  struct Row {
    std::string_view id;
    bool generative;
    GenerativeKind kind;
  };
  // Rows that are not generative still carry kImproveText, so the kind has a meaning only together
  // with the generative flag.
  const Row want[] = {
      {"clean-whitespace", false, GenerativeKind::kImproveText},
      {"uppercase", false, GenerativeKind::kImproveText},
      {"lowercase", false, GenerativeKind::kImproveText},
      {"title-case", false, GenerativeKind::kImproveText},
      {"evaluate-math", false, GenerativeKind::kImproveText},
      {"format-json", false, GenerativeKind::kImproveText},
      {"strip-markup", false, GenerativeKind::kImproveText},
      {"extract-emails", false, GenerativeKind::kImproveText},
      {"extract-urls", false, GenerativeKind::kImproveText},
      {"extract-phones", false, GenerativeKind::kImproveText},
      {"improve-text", true, GenerativeKind::kImproveText},
      {"translate-preferred", true, GenerativeKind::kTranslatePreferred},
      {"translate-english", true, GenerativeKind::kTranslateEnglish},
  };
  const auto rows = action_registry();
  // An assertion, because the loop below indexes want by the row number and would run past its end
  // if the table grew.
  ASSERT_EQ(rows.size(), std::size(want));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(rows[i].id, want[i].id);
    EXPECT_EQ(rows[i].generative, want[i].generative);
    EXPECT_EQ(rows[i].generative_kind, want[i].kind);
    // A generative row has no run function, so callers must look at the flag before calling run.
    // The applies function is required in both sorts of row.
    EXPECT_EQ(rows[i].run == nullptr, want[i].generative);
    ASSERT_NE(rows[i].applies, nullptr);
    const auto found = lookup_action(want[i].id);
    ASSERT_TRUE(found.has_value());
    // Compares addresses, not contents: lookup must return a pointer into the same storage that
    // action_registry() exposes, not to a copy.
    EXPECT_EQ(*found, &rows[i]);
  }
}

TEST(RegistryTest, LookupIsExactAndCaseSensitive) {
  for (const std::string_view id : {"Uppercase", " uppercase", "uppercase ", "", "upper"}) {
    const auto found = lookup_action(id);
    ASSERT_FALSE(found.has_value()) << id;
    EXPECT_EQ(found.error().kind(), ActionError::Kind::kUnknownAction);
    // The id is quoted exactly as given, so stray spaces such as those in ` uppercase` stay
    // visible in the message.
    EXPECT_EQ(found.error().message(), "unknown action `" + std::string(id) + "`");
  }
}

TEST(ApplicableActionsTest, RegistryOrderKeyAndTargetLanguage) {
  struct Case {
    std::string_view name;
    std::string_view text;
    bool no_key;
    std::string_view want;
  };
  // Sample texts avoid letters where the case actions would clutter the list, as in 2+3 and **1**.
  // For Hello, a stored key adds the three generative rows, and only translate-preferred carries
  // targetLanguage, here de from kDe. Blank text gets no generative row even with a key, while
  // clean-whitespace is offered for empty text too.
  const Case cases[] = {
      {"empty text, no key", "", true, R"([{"id":"clean-whitespace"}])"},
      {"empty text, key stored", "", false, R"([{"id":"clean-whitespace"}])"},
      {"letters, no key", "Hello", true,
       R"([{"id":"clean-whitespace"},{"id":"uppercase"},{"id":"lowercase"},{"id":"title-case"}])"},
      {"letters, key stored", "Hello", false,
       R"([{"id":"clean-whitespace"},{"id":"uppercase"},{"id":"lowercase"},{"id":"title-case"},)"
       R"({"id":"improve-text"},{"id":"translate-preferred","targetLanguage":"de"},{"id":"translate-english"}])"},
      {"arithmetic", "2+3", true, R"([{"id":"clean-whitespace"},{"id":"evaluate-math"}])"},
      {"JSON without letters", "[1, 2]", true, R"([{"id":"clean-whitespace"},{"id":"format-json"}])"},
      {"extractions in their order", "a@b.com https://x.io 02 0000 0000", true,
       R"([{"id":"clean-whitespace"},{"id":"uppercase"},{"id":"lowercase"},{"id":"title-case"},)"
       R"({"id":"extract-emails"},{"id":"extract-urls"},{"id":"extract-phones"}])"},
      {"markup", "**1**", true, R"([{"id":"clean-whitespace"},{"id":"strip-markup"}])"},
      {"blank text, key stored", " \n ", false, R"([{"id":"clean-whitespace"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dump(applicable_actions(c.text, c.no_key, TranslationLanguage::kDe)), c.want);
  }
}

TEST(GenerativeAppliesTest, NonBlankAndAtMostFiveThousandCharacters) {
  std::string accents;
  // Each accent takes two bytes in UTF-8, so this text has 10,000 bytes but 5,000 characters and
  // tells a character limit from a byte limit.
  for (int i = 0; i < 5000; ++i) accents += "\u00E9";
  struct Case {
    std::string_view name;
    // An owning string, since the texts are built at run time and a view of a temporary would
    // dangle.
    std::string text;
    bool want;
  };
  // The padded case has 1 + 4999 + 1 = 5001 characters and is refused, although it would fit once
  // trimmed.
  const Case cases[] = {
      {"5000 ASCII characters", std::string(5000, 'a'), true},
      {"5001 ASCII characters", std::string(5001, 'a'), false},
      {"5000 two-byte characters", accents, true},
      {"white space counts toward the limit", " " + std::string(4999, 'a') + " ", false},
      {"blank", " \u00A0\n", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(generative_action_applies(c.text), c.want);
  }
}

TEST(ActionErrorTest, MessagesAndPageKinds) {
  struct Case {
    ActionError error;
    std::string_view message;
    std::string_view kind;
  };
  // An AI error passes on its own message and kind, so the page sees `unexpected` and no separate
  // wrapper kind. The other errors build their text around the argument they are given.
  const Case cases[] = {
      {ActionError::unknown_action(" Upper"), "unknown action ` Upper`", "unknownAction"},
      {ActionError::ai(ai::AiError::unexpected_status(503)),
       "the OpenAI API answered with an unexpected status (503)", "unexpected"},
      {ActionError::not_applicable("uppercase"), "action `uppercase` does not apply to this content", "notApplicable"},
      {ActionError::invalid_expression(), "the text is not a valid arithmetic expression", "invalidExpression"},
      {ActionError::not_finite_result(), "the expression does not have a finite result", "notFiniteResult"},
      {ActionError::invalid_json("expected a value at line 1 column 1"),
       "the text is not valid JSON: expected a value at line 1 column 1", "invalidJson"},
      {ActionError::json_format("a number is not finite"), "cannot format the parsed JSON: a number is not finite",
       "jsonFormat"},
      {ActionError::nothing_found("phone number"), "no phone number found in the text", "nothingFound"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.page_kind(), c.kind);
  }
}

}  // namespace
}  // namespace qv::actions
