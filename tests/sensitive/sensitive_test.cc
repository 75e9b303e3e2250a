#include "sensitive/sensitive.h"

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qv {
namespace {

using Detector = bool (*)(std::string_view);

struct NamedDetector {
  const char* name;
  Detector detect;
};

constexpr std::array<NamedDetector, 6> kDetectors = {{
    {"cloud_access_key", contains_cloud_access_key},
    {"api_token", contains_api_token},
    {"jwt", contains_jwt},
    {"iban", contains_iban},
    {"card_number", contains_card_number},
    {"high_entropy_token", contains_high_entropy_token},
}};

// A run that passes every high-entropy test at any length from 32 to 128: the
// three classes take turns, so balance and stretches are fine, and the letters
// and digits cycle with steps coprime to their alphabets.
std::string random_looking_run(std::size_t length) {
  constexpr std::string_view kLower = "abcdefghijkmnopqrstuvwxyz";
  constexpr std::string_view kUpper = "ABCDEFGHJKLMNPQRSTUVWXYZ";
  constexpr std::string_view kDigit = "0123456789";
  std::string run;
  for (std::size_t i = 0; i < length; ++i) {
    switch (i % 3) {
      case 0:
        run += kLower[(i * 7) % kLower.size()];
        break;
      case 1:
        run += kUpper[(i * 11) % kUpper.size()];
        break;
      default:
        run += kDigit[(i * 3) % kDigit.size()];
        break;
    }
  }
  return run;
}

TEST(Sensitive, OrdinaryTextIsNotSensitive) {
  const char* texts[] = {
      "",
      "Meeting moved to Thursday at 3pm in room B2; bring the Q3 figures and the 2024 plan.",
      "int main(int argc, char** argv) { return run_all_tests(argc, argv); }  // exit code 0",
      "2024-03-05 08:09:10 INFO worker[4] finished job 1234567 in 35 ms (queue=12)",
      "Call me at +39 06 1234 5678 or mail mario.rossi@example.com before Friday.",
      "https://example.com/docs/getting-started?section=install&lang=en",
      "Das Frühstück kostet 12,50 € pro Person; la città è bellissima.",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    for (const auto& detector : kDetectors) {
      SCOPED_TRACE(detector.name);
      EXPECT_FALSE(detector.detect(text));
    }
    EXPECT_FALSE(is_sensitive_text(text));
  }
}

struct TokenCase {
  const char* name;
  std::string text;
};

// One real-shaped sample per kind of token.
std::vector<TokenCase> api_token_samples() {
  const std::string alnum36 = "a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q7R8";
  return {
      {"OpenAiPlain", "sk-" + std::string("T3BlbkFJabcdefghij12")},
      {"OpenAiProject", "key: sk-proj-Ab12Cd34Ef56Gh78Ij90Kl_-mn"},
      {"Anthropic", "sk-ant-api03-Ab12Cd34Ef56Gh78Ij90"},
      {"GitHubPersonal", "ghp_" + alnum36},
      {"GitHubOAuth", "gho_" + alnum36},
      {"GitHubUserToServer", "ghu_" + alnum36},
      {"GitHubServerToServer", "ghs_" + alnum36},
      {"GitHubRefresh", "ghr_" + alnum36},
      {"GitHubFineGrained", "github_pat_11ABCDEFG0abcdefghijkl_" + alnum36.substr(0, 28)},
      {"Google", "AIzaSyA-1234567890abcdefghijklmnopqrstu"},
      {"SlackBot", "xoxb-1234567890-abcdef"},
      {"SlackUser", "xoxp-1234-5678-abcd"},
      {"SlackApp", "xoxa-2-abcdefghij"},
      {"SlackRefresh", "xoxr-abcdefghij"},
      {"SlackSession", "xoxs-0123456789"},
      {"StripeSecretLive", "sk_live_0123456789abcdefGHIJ"},
      {"StripePublishableTest", "pk_test_0123456789abcdef"},
      {"StripeRestricted", "rk_live_0123456789ABCDEF"},
      {"StripeEphemeral", "ek_test_0123456789ABCDEF"},
      {"GitLab", "glpat-ABCDEFGHIJ_-klmnopqr"},
      {"Npm", "npm_" + alnum36},
      {"HuggingFace", "hf_abcdefghijklmnopqrstuvwxyz0123"},
      {"ShopifyAccess", "shpat_0123456789abcdefABCDEF0123456789"},
      {"ShopifySecret", "shpss_0123456789abcdef0123456789abcdef"},
      {"SendGrid", "SG.abcdefghij0123456789AB.abcdefghij0123456789ABCD_-xyz"},
      {"SquareAccess", "sq0atp-ABCDEFGHIJ0123456789"},
      {"SquareSecret", "sq0csp-ABCDEFGHIJ0123456789_-xyz"},
      {"Twilio", "SK0123456789abcdef0123456789abcdef"},
      {"PemPkcs8", "-----BEGIN PRIVATE KEY-----\nMIIEvQ..."},
      {"PemRsa", "-----BEGIN RSA PRIVATE KEY-----"},
      {"PemEncrypted", "x-----BEGIN ENCRYPTED PRIVATE KEY-----x"},
      {"PemOpenSsh", "-----BEGIN OPENSSH PRIVATE KEY-----"},
  };
}

// Shapes that come close but are not tokens of any listed kind.
std::vector<TokenCase> api_token_near_misses() {
  const std::string alnum36 = "a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q7R8";
  return {
      {"OpenAiBodyTooShort", "sk-abcdefghij012345678"},
      {"GitHubUnknownKind", "ghx_" + alnum36},
      {"GitHubBodyTooShort", "ghp_" + alnum36.substr(1)},
      {"GitHubBodyTooLong", "ghp_" + alnum36 + "9"},
      {"GitHubFineGrainedTooShort", "github_pat_" + std::string(49, 'a')},
      {"GoogleBodyTooShort", "AIzaSyA-1234567890abcdefghijklmnopqrst"},
      {"GoogleBodyTooLong", "AIzaSyA-1234567890abcdefghijklmnopqrstuv"},
      {"SlackUnknownKind", "xoxc-1234567890-abcdef"},
      {"SlackBodyTooShort", "xoxb-12345678"},
      {"StripeUnknownMode", "sk_prod_0123456789abcdef"},
      {"StripeBodyTooShort", "pk_live_0123456789abcde"},
      {"GitLabBodyTooLong", "glpat-ABCDEFGHIJ_-klmnopqrs"},
      {"NpmBodyTooShort", "npm_" + alnum36.substr(1)},
      {"HuggingFaceBodyTooShort", "hf_abcdefghijklmnopqrstuvwxyz012"},
      {"ShopifyNotHex", "shpat_0123456789abcdef0123456789abcdeg"},
      {"ShopifyOtherKind", "shpca_0123456789abcdef0123456789abcdef"},
      {"SendGridSecondPartTooShort", "SG.abcdefghij0123456789AB.abcdefghij0123456"},
      {"SquareUnknownKind", "sq0xyz-ABCDEFGHIJ0123456789"},
      {"TwilioUpperCaseHex", "SK0123456789ABCDEF0123456789ABCDEF"},
      {"TwilioBodyTooShort", "SK0123456789abcdef0123456789abcde"},
      {"PemPublicKey", "-----BEGIN PUBLIC KEY-----"},
      {"PemCertificate", "-----BEGIN CERTIFICATE-----"},
      {"PemLowerCaseLabel", "-----BEGIN rsa PRIVATE KEY-----"},
      {"PemFourHyphens", "----BEGIN PRIVATE KEY-----"},
      {"GluedToLetter", "x" + std::string("ghp_") + alnum36},
      {"GluedToDigit", "7sk-abcdefghij0123456789"},
      {"GluedToUnderscore", "_AIzaSyA-1234567890abcdefghijklmnopqrstu"},
  };
}

TEST(ApiToken, RecognisesEachKind) {
  for (const auto& c : api_token_samples()) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(contains_api_token(c.text));
    EXPECT_TRUE(contains_api_token("see: " + c.text + " (rotated)"));
    EXPECT_TRUE(is_sensitive_text(c.text));
  }
}

TEST(ApiToken, RejectsNearMisses) {
  for (const auto& c : api_token_near_misses()) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(contains_api_token(c.text));
  }
}

TEST(CloudAccessKey, NeedsExactShapeAndWordBoundaries) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"AKIAIOSFODNN7EXAMPLE", true},     {"aws_access_key_id = AKIAIOSFODNN7EXAMPLE\n", true},
      {"AKIAIOSFODNN7EXAMPL", false},    // 15 after the prefix
      {"AKIAIOSFODNN7EXAMPLEX", false},  // 17: no boundary after 16
      {"AKIAIOSFODNN7exAMPLE", false},   // lower case in the body
      {"ASIAIOSFODNN7EXAMPLE", false},   // temporary ids are not long-term keys
      {"xAKIAIOSFODNN7EXAMPLE", false},  // glued to a letter
      {"9AKIAIOSFODNN7EXAMPLE", false},  // glued to a digit
      {"_AKIAIOSFODNN7EXAMPLE", false},  // underscore is a word character
      {"éAKIAIOSFODNN7EXAMPLEé", true},  // non-ASCII letters are not word characters
      {"日本AKIAIOSFODNN7EXAMPLE", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(contains_cloud_access_key(c.text), c.want);
  }
}

TEST(Jwt, NeedsThreeSegmentsOfMinimumLength) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4fwpMeJf36", true},
      {"Authorization: Bearer eyJ12345678.abcdefgh.", true},  // both minimums, empty signature
      {"eyJ1234567.abcdefgh.sig", false},                     // first segment 10 characters
      {"eyJ12345678.abcdefg.sig", false},                     // second segment 7 characters
      {"eyJ12345678.abcdefgh", false},                        // no second dot
      {"xeyJ12345678.abcdefgh.sig", false},                   // glued to a letter
      {"«eyJ12345678.abcdefgh.sig»", true},
      {"eyj12345678.abcdefgh.sig", false},  // case-sensitive prefix
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(contains_jwt(c.text), c.want);
  }
}

TEST(Iban, ChecksEachCandidateWithMod97) {
  struct Case {
    const char* name;
    const char* text;
    bool want;
  } cases[] = {
      {"Compact", "GB82WEST12345698765432", true},
      {"Grouped", "IBAN: GB82 WEST 1234 5698 7654 32.", true},
      {"LowerCase", "gb82 west 1234 5698 7654 32", true},
      {"German", "DE89 3704 0044 0532 0130 00", true},
      {"WrongCheckDigits", "GB83 WEST 1234 5698 7654 32", false},
      {"DoubleSpaceStopsTheMatch", "GB82  WEST 1234 5698 7654 32", false},
      {"TabIsNotAGroupSeparator", "GB82\tWEST 1234 5698 7654 32", false},
      {"LongWordAfterIsNotJoined", "GB82 WEST 1234 5698 7654 32 hello", true},
      {"ShortWordAfterIsJoined", "GB82 WEST 1234 5698 7654 32 abc", false},
      // Valid only with the short word appended: the check runs on both together.
      {"ValidOnlyWithWord", "GB41 WEST 1234 5698 7654 32 abc", true},
      {"ValidOnlyWithWordAlone", "GB41 WEST 1234 5698 7654 32", false},
      {"TooShort", "GB82 WEST 1234", false},
      {"GluedToLetter", "xGB82WEST12345698765432", false},
      {"SecondCandidatePasses", "AB12 then GB82WEST12345698765432", true},
      {"NonAsciiNeighbours", "→GB82WEST12345698765432←", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(contains_iban(c.text), c.want);
  }
}

TEST(Iban, NormalizeDropsUnicodeWhiteSpaceAndUpperCases) {
  EXPECT_EQ(normalize_iban_candidate("gb82 west\t1234\n5698"), "GB82WEST12345698");
  // No-break space, em space, ideographic space, next line.
  EXPECT_EQ(normalize_iban_candidate("de89\u00a03704\u20030044\u3000x\u0085y"), "DE8937040044XY");
  // Other non-ASCII text, even sharing a lead byte with a space, stays as it is.
  EXPECT_EQ(normalize_iban_candidate("é\u2010ß"), "é\u2010ß");
}

TEST(CardNumber, ChecksLuhnOverGroupedDigits) {
  struct Case {
    const char* name;
    const char* text;
    bool want;
  } cases[] = {
      {"Compact", "4111111111111111", true},
      {"Spaces", "card 4111 1111 1111 1111 exp 12/27", true},
      {"Hyphens", "4111-1111-1111-1111", true},
      {"FifteenDigits", "3782 822463 10005", true},
      {"OneDigitChanged", "4111 1111 1111 1112", false},
      {"TwelveDigitsPassingLuhn", "411111111117", false},
      {"TwentyDigits", "41111111111111111110", false},
      {"DoubleSeparator", "4111  1111 1111 1111", false},
      {"GluedToLetter", "x4111111111111111", false},
      {"NonAsciiNeighbours", "№4111111111111111€", true},
      {"NonAsciiDigitsDoNotCount", "٤١١١١١١١١١١١١١١١", false},
      {"LaterMatchPasses", "1234567890123 and 6011 0009 9013 9424", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(contains_card_number(c.text), c.want);
  }
  EXPECT_EQ(card_digits("4111-1111 1111x1111"), "4111111111111111");
}

TEST(HighEntropyToken, AppliesTheFiveTests) {
  const std::string run40 = random_looking_run(40);
  struct Case {
    const char* name;
    std::string text;
    bool want;
  } cases[] = {
      {"Random40", "token=" + run40 + ";", true},
      // 16 distinct characters twice each: exactly 4.0 bits.
      {"EntropyExactlyFour", "aB3dE5fG7hJ9kL2maB3dE5fG7hJ9kL2m", true},
      {"EntropyJustBelowFour", "aB3dE5fG7hJ9kL2maB3dE5fG7hJ9kL2a", false},
      {"Length31", random_looking_run(31), false},
      {"Length32", random_looking_run(32), true},
      {"Length128", random_looking_run(128), true},
      {"Length129IsOneRun", random_looking_run(129), false},
      {"Length129SplitBySpace", random_looking_run(64) + " " + random_looking_run(65), true},
      {"NonAsciiEndsARun", random_looking_run(20) + "é" + random_looking_run(20), false},
      {"SymbolsJoinTheRun", random_looking_run(20) + "+/=_-" + random_looking_run(20), true},
      {"NoDigit", "aBcDeFgHiJkLmNoPqRsTuVwXyZaBcDeFgH", false},
      {"Digits24Of40", "31415aBc92653DeF58979GhJ32384kLm6264rNpQ", true},
      {"Digits25Of40", "31415aBc92653DeF58979GhJ32384kLm62643NpQ", false},
      {"SixLowerInARow", "Xy7Qw9Zabcdef3K8mN2pR5tV1wB4cD6fGh", true},
      {"SevenLowerInARow", "Xy7Qw9Zabcdefg3K8mN2pR5tV1wB4cD6fG", false},
      {"SymbolBreaksAStretch", "Xy7Qw9Zabc-defg3K8mN2pR5tV1wB4cD6f", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(contains_high_entropy_token(c.text), c.want) << c.text;
  }
}

TEST(Sensitive, GluedTokenEscapesPrefixDetectorsButNotEntropy) {
  const std::string glued = "x" + std::string("ghp_a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q7R8");
  EXPECT_FALSE(contains_api_token(glued));
  EXPECT_TRUE(contains_high_entropy_token(glued));
  EXPECT_TRUE(is_sensitive_text(glued));
}

TEST(Sensitive, AnswersLikeAnyDetector) {
  const std::vector<std::string> texts = {
      "AKIAIOSFODNN7EXAMPLE",        "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIx.sig",
      "GB82 WEST 1234 5698 7654 32", "4111 1111 1111 1111",
      random_looking_run(50),        "nothing to see here",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    bool any = false;
    for (const auto& detector : kDetectors) any = any || detector.detect(text);
    EXPECT_EQ(is_sensitive_text(text), any);
  }
}

// Appends one random scalar value as UTF-8, biased toward the characters the
// patterns care about so that partial matches are common.
void append_random_char(std::mt19937& rng, std::string& out) {
  static constexpr std::string_view kInteresting = "0123456789 -._+/=AKIAeyJGBskghpxob";
  const auto pick = rng() % 10;
  if (pick < 5) {
    out += kInteresting[rng() % kInteresting.size()];
    return;
  }
  if (pick < 7) {
    out += static_cast<char>(rng() % 128);
    return;
  }
  std::uint32_t cp;
  do {
    cp = static_cast<std::uint32_t>(0x80 + rng() % (0x110000 - 0x80));
  } while (cp >= 0xD800 && cp <= 0xDFFF);
  if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

TEST(Sensitive, RandomUtf8NeverBreaksADetector) {
  std::mt19937 rng(20240305);
  for (std::size_t size : {0u, 1u, 2u, 3u, 7u, 31u, 64u, 200u, 1000u, 4096u, 65536u}) {
    for (int round = 0; round < 20; ++round) {
      std::string text;
      while (text.size() < size) append_random_char(rng, text);
      bool any = false;
      for (const auto& detector : kDetectors) any = detector.detect(text) || any;
      EXPECT_EQ(is_sensitive_text(text), any);
      EXPECT_LE(normalize_iban_candidate(text).size(), text.size());
      EXPECT_LE(card_digits(text).size(), text.size());
    }
  }
}

TEST(Sensitive, ThreadsShareThePatternsFromFirstUse) {
  std::vector<std::thread> threads;
  std::array<int, 8> hits{};
  for (std::size_t t = 0; t < hits.size(); ++t) {
    threads.emplace_back([&hits, t] {
      for (int i = 0; i < 50; ++i) {
        hits[t] += is_sensitive_text("GB82 WEST 1234 5698 7654 32") +
                   contains_api_token("xoxb-1234567890-abcdef") +
                   contains_cloud_access_key("AKIAIOSFODNN7EXAMPLE") +
                   contains_jwt("eyJ12345678.abcdefgh.") +
                   contains_card_number("4111 1111 1111 1111");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int h : hits) EXPECT_EQ(h, 250);
}

}  // namespace
}  // namespace qv
