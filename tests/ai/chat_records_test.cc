/*
 * Covers the data side of a chat call without sending anything: writing the request body, decoding
 * an answer and taking the text of its first choice. Decoding and picking are separate steps, so
 * an answer can decode well and still give no completion. Failures that leave no answer are mapped
 * to AiError values, and the service settings are read from two environment values.
 */
#include <gtest/gtest.h>

#include <string>

#include "ai/openai.h"

namespace qv::ai {
namespace {

TEST(ChatRequestTest, CompactBodyWithTheTwoMessagesInOrder) {
  // The message text holds quotes, a backslash, a tab and outer spaces to show that it is escaped
  // but not trimmed.
  const ChatRequest request{"gpt-5.6-luna", {{"system", "Be \"brief\"."}, {"user", "  caf\u00E9\n\ttab\\ "}}};
  EXPECT_EQ(chat_request_json(request),
            R"({"model":"gpt-5.6-luna","messages":[{"role":"system","content":"Be \"brief\"."},)"
            R"({"role":"user","content":"  caf)"
            "\u00E9"
            R"(\n\ttab\\ "}]})");
}

// Every answer body that decodes, and what the first choice gives.
TEST(ChatResponseTest, FirstChoiceTextOfDecodedAnswers) {
  struct Case {
    std::string_view name;
    std::string_view body;
    std::optional<std::string_view> text;  // nullopt: noCompletion
  };
  // Numbers too large for a double are tolerated in skipped members, but the same digits inside a
  // string must survive. The content `ok 1e400 "2e999` checks this, with an escaped quote that
  // must not be taken for the end of the string.
  const Case cases[] = {
      {"trimmed, beside other members", R"({"id":"c1","choices":[{"message":{"content":"  Hi\n"}}],"usage":{}})",
       "Hi"},
      {"no choices", R"({"choices":[]})", std::nullopt},
      {"null content", R"({"choices":[{"message":{"content":null}}]})", std::nullopt},
      {"absent content", R"({"choices":[{"message":{}}]})", std::nullopt},
      {"white space only", R"({"choices":[{"message":{"content":" \n \n"}}]})", std::nullopt},
      {"no-break space is white space", R"({"choices":[{"message":{"content":"\u00a0ok\u3000"}}]})", "ok"},
      {"later choices are never looked at",
       R"({"choices":[{"message":{"content":null}},{"message":{"content":"text"}}]})", std::nullopt},
      {"unknown members of any shape are skipped",
       R"({"x":[{"choices":1},[null,{"a":{}}]],"choices":[{"index":0,"message":)"
       R"({"role":"assistant","content":"ok","refusal":null,"tool_calls":[]},"finish_reason":"stop"}]})",
       "ok"},
      {"an unknown member given twice is skipped twice", R"({"x":1,"x":2,"choices":[{"message":{"content":"ok"}}]})",
       "ok"},
      // The JSON reader refuses numbers a double cannot hold; skipped members may still carry them.
      {"numbers beyond a double's range are skipped",
       R"({"usage":{"n":1e400,"m":-1E+999},"choices":[{"index":1e400,"message":{"content":"ok 1e400 \"2e999"}}]})",
       "ok 1e400 \"2e999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = decode_chat_response(c.body);
    // Even the cases without text must decode; the missing text shows up one step later, in
    // first_choice_text.
    ASSERT_TRUE(response.has_value());
    const auto text = first_choice_text(*response);
    if (c.text) {
      EXPECT_EQ(text, std::string(*c.text));
    } else {
      EXPECT_EQ(text, std::unexpected(AiError::no_completion()));
    }
  }
}

TEST(ChatResponseTest, RefusesAnswersThatDoNotDecodeAsAWhole) {
  struct Case {
    std::string_view name;
    std::string_view body;
  };
  // A repeated choices, message or content member is refused, whereas a repeated unknown member is
  // skipped in the test above. One malformed later choice spoils the whole answer, though its text
  // would not be used. The last case makes sure that tolerating huge numbers does not hide broken
  // syntax after them.
  const Case cases[] = {
      {"not JSON", "<html>busy</html>"},
      {"empty", ""},
      {"choices null", R"({"choices":null})"},
      {"choices missing", R"({"id":"c1"})"},
      {"message missing", R"({"choices":[{"index":0}]})"},
      {"message null", R"({"choices":[{"message":null}]})"},
      {"content a number", R"({"choices":[{"message":{"content":5}}]})"},
      {"content an object", R"({"choices":[{"message":{"content":{"text":"x"}}}]})"},
      {"choices twice", R"({"choices":[{"message":{"content":"a"}}],"choices":[]})"},
      {"message twice", R"({"choices":[{"message":{"content":"a"},"message":{"content":"b"}}]})"},
      {"content twice", R"({"choices":[{"message":{"content":"a","content":"b"}}]})"},
      {"a later choice malformed", R"({"choices":[{"message":{"content":"a"}},5]})"},
      {"top level an array", R"([{"choices":[]}])"},
      {"text after the answer", R"({"choices":[]} {})"},
      {"ill-formed UTF-8", "{\"choices\":[{\"message\":{\"content\":\"\xC3\x28\"}}]}"},
      {"cut off", R"({"choices":[{"message":{"content":"Hel)"},
      {"content a number beyond a double's range", R"({"choices":[{"message":{"content":1e400}}]})"},
      {"a number beyond a double's range and then no JSON", R"({"n":1e400,"choices":[})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decode_chat_response(c.body).has_value());
  }
}

TEST(AiErrorFromRequestTest, MapsEachFailureThatLeftNoAnswer) {
  EXPECT_EQ(ai_error_from_request(HttpFailure::kTimedOut), AiError::offline());
  EXPECT_EQ(ai_error_from_request(HttpFailure::kCannotConnect), AiError::offline());
  // A request that could not be formed is reported as a problem with the key, not with the
  // network.
  EXPECT_EQ(ai_error_from_request(HttpFailure::kInvalidRequest), AiError::invalid_key());
  EXPECT_EQ(ai_error_from_request(HttpFailure::kClientNotBuilt), AiError::request_failed());
  EXPECT_EQ(ai_error_from_request(HttpFailure::kOther), AiError::request_failed());
}

TEST(OpenAiEnvironmentTest, VariablesOverrideOnlyWhenSet) {
  // A null first value keeps the default address, and an empty second value means no certificate
  // bundle, not a bundle with an empty path.
  const OpenAiEnvironment unset = openai_environment(nullptr, "");
  EXPECT_EQ(unset.service.base_url, "https://api.openai.com");
  EXPECT_FALSE(unset.ca_bundle.has_value());
  const OpenAiEnvironment set = openai_environment("https://127.0.0.1:8443", "/tmp/ca.pem");
  EXPECT_EQ(set.service.base_url, "https://127.0.0.1:8443");
  EXPECT_EQ(set.ca_bundle, "/tmp/ca.pem");
}

}  // namespace
}  // namespace qv::ai
