/*
 * Builds AiError values through their factory functions and compares the JSON made from them,
 * character by character. The same table checks that a status is present for the unexpected-status
 * kind and absent for the others.
 */
#include "ai/ai_error.h"

#include <gtest/gtest.h>

#include "support/system_texts.h"

namespace qv::ai {
namespace {

TEST(AiErrorTest, KindsTextsAndJson) {
  struct Case {
    AiError error;
    std::string json;
  };
  // The 429 case needs the json delimiter because its text contains a parenthesis followed by a
  // quote, which would end a plain raw string. kKeyNotStored is spliced in unescaped, so it must
  // hold nothing that JSON would escape.
  const Case cases[] = {
      {AiError::empty_key(), R"({"kind":"emptyKey","message":"the API key is empty"})"},
      {AiError::invalid_key(), R"({"kind":"invalidKey","message":"the API key is not valid"})"},
      {AiError::offline(),
       R"({"kind":"offline","message":"the OpenAI API could not be reached: check the network connection"})"},
      {AiError::unexpected_status(429),
       R"json({"kind":"unexpected","message":"the OpenAI API answered with an unexpected status (429)","status":429})json"},
      {AiError::request_failed(), R"({"kind":"requestFailed","message":"the request to the OpenAI API failed"})"},
      {AiError::no_key(), R"({"kind":"noKey","message":"no OpenAI key is configured"})"},
      {AiError::no_completion(),
       R"({"kind":"noCompletion","message":"the OpenAI API did not return any usable text"})"},
      {AiError::key_store(), R"({"kind":"keyStore","message":")" + testing_support::kKeyNotStored + R"("})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(Json(c.error).dump(), c.json);
    EXPECT_EQ(c.error.status().has_value(), c.error.kind() == AiError::Kind::kUnexpectedStatus);
  }
}

TEST(AiErrorTest, StatusIsWrittenInDecimalWhateverItsValue) {
  EXPECT_EQ(AiError::unexpected_status(301).message(), "the OpenAI API answered with an unexpected status (301)");
  // The largest value of an unsigned 16-bit number, far outside the HTTP range, has to come back
  // unchanged.
  EXPECT_EQ(AiError::unexpected_status(65535).status(), 65535);
}

}  // namespace
}  // namespace qv::ai
