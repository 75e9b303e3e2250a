/*
 * Runs generative actions from the looked-up row through the stored key and an OpenAiClient to a
 * fake HTTP layer, then checks both the request sent and the result returned. The key is put in
 * the fake credential store first and the HTTP answer queued before the action runs. Failures are
 * checked for two things: which AiError comes back, and whether a request went out at all.
 */
#include "actions/generative.h"

#include <gtest/gtest.h>

#include "ai/openai_key.h"
#include "fakes/fake_credential_store.h"
#include "fakes/fake_http.h"

namespace qv::actions {
namespace {

using ai::AiError;
using ai::FakeCredentialStore;
using ai::FakeHttp;
using ai::HttpAnswer;

constexpr std::string_view kAnswer = R"({"choices":[{"message":{"content":"Hallo"}}]})";

class GenerativeTest : public testing::Test {
 protected:
  // Returns void because ASSERT_TRUE needs a function it can return from without a value.
  void store_key(std::string_view key) { ASSERT_TRUE(ai::store_openai_key(credentials_, key).has_value()); }

  // id has to name a known action, as the row is dereferenced whatever the check says. The first *
  // opens the lookup's result, the second follows the pointer in it.
  ActionResult run(std::string_view id, std::string_view text, bool key_present,
                   TranslationLanguage language = TranslationLanguage::kDe) {
    const auto row = lookup_action(id);
    EXPECT_TRUE(row.has_value());
    return run_generative_action(**row, text, language, key_present, credentials_, openai_);
  }

  // The system and user messages of the one request sent.
  std::pair<std::string, std::string> sent_messages() const {
    // Holds only for tests that send exactly one request; at(0) throws if there was none.
    const auto requests = http_.requests();
    EXPECT_EQ(requests.size(), 1u);
    const Json body = Json::parse(requests.at(0).body);
    return {body["messages"][0]["content"], body["messages"][1]["content"]};
  }

  FakeCredentialStore credentials_;
  FakeHttp http_;
  ai::OpenAiClient openai_{http_};
};

TEST_F(GenerativeTest, SendsTheRowsPromptAndTheTextAsStored) {
  store_key("sk-1");
  http_.answer(HttpAnswer{200, std::string(kAnswer)});
  EXPECT_EQ(run("translate-preferred", "  Hello\n", true), "Hallo");
  const auto [system, user] = sent_messages();
  EXPECT_EQ(system, ai::build_system_prompt(ai::GenerativeKind::kTranslatePreferred, TranslationLanguage::kDe));
  // Checks the wording as well, since the comparison above would also pass if
  // build_system_prompt() ignored the language.
  EXPECT_NE(system.find("into German"), std::string::npos);
  // The leading spaces and the newline arrive untouched: the text is not trimmed on its way.
  EXPECT_EQ(user, "  Hello\n");
  EXPECT_EQ(http_.requests().at(0).headers.at(0).value, "Bearer sk-1");
}

TEST_F(GenerativeTest, TranslateEnglishIgnoresTheLanguageSetting) {
  store_key("sk-1");
  http_.answer(HttpAnswer{200, std::string(kAnswer)});
  // German is passed on purpose, so a prompt that followed the setting would not contain "into
  // English".
  ASSERT_TRUE(run("translate-english", "Hallo", true, TranslationLanguage::kDe).has_value());
  EXPECT_NE(sent_messages().first.find("into English"), std::string::npos);
}

TEST_F(GenerativeTest, FailuresReachThePageAsTheAiErrorsKind) {
  // key_present is what the caller found earlier, while blob is what the store holds when the
  // action runs. The two may disagree, and sends tells whether the action gets as far as HTTP.
  struct Case {
    std::string_view name;
    bool key_present;
    std::optional<std::vector<std::byte>> blob;  // nullopt: nothing stored
    std::optional<HttpAnswer> answer;
    AiError want;
    bool sends;
  };
  const std::vector<std::byte> odd{std::byte{'s'}};
  const std::vector<std::byte> sk{std::byte{'s'}, std::byte{0}, std::byte{'k'}, std::byte{0}};
  // The first row has a good key in the store, yet the false flag alone ends the action. The
  // second is the reverse: the flag is true but the key has gone. In the third, a single byte is
  // half a UTF-16 unit, so decoding fails before anything is sent.
  const Case cases[] = {
      {"no key when asked", false, sk, std::nullopt, AiError::no_key(), false},
      {"key gone since", true, std::nullopt, std::nullopt, AiError::no_key(), false},
      {"key unreadable", true, odd, std::nullopt, AiError::key_store(), false},
      {"503", true, sk, HttpAnswer{503, std::nullopt}, AiError::unexpected_status(503), true},
      {"401", true, sk, HttpAnswer{401, std::nullopt}, AiError::invalid_key(), true},
      {"empty answer", true, sk, HttpAnswer{200, R"({"choices":[]})"}, AiError::no_completion(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCredentialStore credentials;
    FakeHttp http;
    const ai::OpenAiClient openai(http);
    if (c.blob) credentials.put({std::string(ai::kKeyTargetName), "openai-api-key", "", "", *c.blob});
    if (c.answer) http.answer(*c.answer);
    const auto row = lookup_action("improve-text");
    ASSERT_TRUE(row.has_value());
    const auto result = run_generative_action(**row, "Some text", TranslationLanguage::kIt, c.key_present,
                                              credentials, openai);
    ASSERT_FALSE(result.has_value());
    // ActionError has to carry the AiError through unchanged, including its page kind, message and
    // status.
    EXPECT_EQ(result.error(), ActionError::ai(c.want));
    EXPECT_EQ(result.error().page_kind(), c.want.page_kind());
    EXPECT_EQ(result.error().message(), c.want.message());
    EXPECT_EQ(result.error().ai_error()->status(), c.want.status());
    EXPECT_EQ(http.requests().size(), c.sends ? 1u : 0u);
  }
}

}  // namespace
}  // namespace qv::actions
