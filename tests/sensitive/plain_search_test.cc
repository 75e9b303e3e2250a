// The detectors skip most of the text before RE2 runs. These tests compare them
// with the plain way of asking the same question: every match of the pattern,
// left to right, checked one by one, on texts built to sit near every edge.
#include <array>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "sensitive/sensitive.h"

namespace qv {
namespace {

re2::StringPiece piece(std::string_view s) { return {s.data(), s.size()}; }

template <typename Check>
bool plain_any_match(const RE2& pattern, std::string_view text, Check check) {
  re2::StringPiece match;
  std::size_t pos = 0;
  while (pos <= text.size() &&
         pattern.Match(piece(text), pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    if (check(std::string_view(match.data(), match.size()))) return true;
    pos = static_cast<std::size_t>(match.data() - text.data()) + match.size();
  }
  return false;
}

bool plain_iban_check(std::string_view match) {
  const std::string iban = normalize_iban_candidate(match);
  if (iban.size() < 15 || iban.size() > 34) return false;
  const std::string rearranged = iban.substr(4) + iban.substr(0, 4);
  int v = 0;
  for (char c : rearranged) {
    v = c <= '9' ? (v * 10 + (c - '0')) % 97 : (v * 100 + (c - 55)) % 97;
  }
  return v == 1;
}

bool plain_luhn_check(std::string_view match) {
  const std::string digits = card_digits(match);
  if (digits.size() < 13 || digits.size() > 19) return false;
  int sum = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    int d = digits[digits.size() - 1 - i] - '0';
    if (i % 2 == 1) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
  }
  return sum % 10 == 0;
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("+/=_-").find(c) != std::string_view::npos;
}

// Each maximal run on its own, so the detector's skipping plays no part.
bool plain_high_entropy(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_token_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_token_char(text[end])) ++end;
    if (contains_high_entropy_token(text.substr(i, end - i))) return true;
    i = end;
  }
  return false;
}

struct Plain {
  RE2 cloud{piece(kCloudAccessKeyPattern)};
  RE2 api{piece(kApiTokenPattern)};
  RE2 jwt{piece(kJwtPattern)};
  RE2 iban{piece(kIbanPattern)};
  RE2 card{piece(kCardPattern)};
};

// Pieces that each sit on or near some detector's edge.
class TextMaker {
 public:
  explicit TextMaker(unsigned seed) : rng_(seed) {}

  std::string make() {
    std::string text;
    const auto parts = 1 + rng_() % 12;
    for (unsigned long i = 0; i < parts; ++i) {
      text += piece_();
      text += separator();
    }
    return text;
  }

 private:
  std::size_t below(std::size_t n) { return rng_() % n; }

  std::string chars(std::string_view alphabet, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += alphabet[below(alphabet.size())];
    return out;
  }

  std::string separator() {
    static constexpr std::string_view kSeparators[] = {"", " ", " ", "  ", "-", "_", ".",
                                                       "\n", "\t", "é", "€", "\u00a0", "+"};
    return std::string(kSeparators[below(std::size(kSeparators))]);
  }

  std::string piece_() {
    static constexpr std::string_view kAlnum =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr std::string_view kUpperAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static constexpr std::string_view kDigits = "0123456789";
    static constexpr std::string_view kFixed[] = {
        "GB82 WEST 1234 5698 7654 32", "GB82WEST12345698765432", "gb82 west 1234 5698 7654 32",
        "DE89 3704 0044 0532 0130 00", "GB41 WEST 1234 5698 7654 32", "ab", "x1", "abc", "1234",
        "4111 1111 1111 1111", "4111-1111-1111-1111", "378282246310005", "6011000990139424",
        "-----BEGIN RSA PRIVATE KEY-----", "-----BEGIN PUBLIC KEY-----", "sk-", "ghp_", "github_pat_",
        "AIza", "xoxb-", "sk_live_", "glpat-", "npm_", "hf_", "shpat_", "SG.", "sq0atp-", "SK",
        "eyJ", "AKIA", "the", "and"};
    switch (below(8)) {
      case 0:
      case 1:
        return std::string(kFixed[below(std::size(kFixed))]);
      case 2: {  // digits with random single separators
        std::string out = chars(kDigits, 1);
        const auto n = 8 + below(16);
        for (std::size_t i = 0; i < n; ++i) {
          if (below(4) == 0) out += below(2) ? ' ' : '-';
          out += chars(kDigits, 1);
        }
        return out;
      }
      case 3:  // IBAN-like head and groups
        return chars("ABGDEX", 2) + chars(kDigits, 2) + chars(kAlnum, below(30)) +
               (below(2) ? " " + chars(kAlnum, 1 + below(4)) : "");
      case 4:  // a token opening and a body of random length
        return std::string(kFixed[13 + below(17)]) + chars(kAlnum, below(60));
      case 5:
        return "AKIA" + chars(kUpperAlnum, 14 + below(5));
      case 6:
        return "eyJ" + chars(kAlnum, 6 + below(6)) + "." + chars(kAlnum, 6 + below(6)) + "." +
               chars(kAlnum, below(4));
      default:
        return chars(kAlnum, 20 + below(120));
    }
  }

  std::mt19937 rng_;
};

TEST(PlainSearch, DetectorsAnswerLikeAPlainSearch) {
  const Plain plain;
  TextMaker maker(17);
  std::array<int, 6> trues{};
  for (int round = 0; round < 4000; ++round) {
    const std::string text = maker.make();
    SCOPED_TRACE(text);
    const std::array<std::pair<bool, bool>, 6> answers = {{
        {contains_cloud_access_key(text), RE2::PartialMatch(text, plain.cloud)},
        {contains_api_token(text), RE2::PartialMatch(text, plain.api)},
        {contains_jwt(text), RE2::PartialMatch(text, plain.jwt)},
        {contains_iban(text), plain_any_match(plain.iban, text, plain_iban_check)},
        {contains_card_number(text), plain_any_match(plain.card, text, plain_luhn_check)},
        {contains_high_entropy_token(text), plain_high_entropy(text)},
    }};
    for (std::size_t i = 0; i < answers.size(); ++i) {
      ASSERT_EQ(answers[i].first, answers[i].second) << "detector " << i;
      trues[i] += answers[i].first;
    }
  }
  // The texts must reach both answers of every detector to prove anything.
  for (int count : trues) {
    EXPECT_GT(count, 100);
    EXPECT_LT(count, 3900);
  }
}

}  // namespace
}  // namespace qv
