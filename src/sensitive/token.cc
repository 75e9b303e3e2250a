#include "sensitive/token.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "sensitive/pattern.h"

namespace qv {
namespace {

constexpr std::string_view kCloudAccessKeyPattern = R"(\bAKIA[0-9A-Z]{16}\b)";

// One alternative per kind of token, each behind a word boundary, with the PEM
// private-key header last and unbounded. Prefixes are the ones the services
// publish; the body lengths are theirs too.
constexpr std::string_view kApiTokenPattern =
    R"(\b(?:)"
    R"(sk-(?:proj-|ant-)?[A-Za-z0-9_\-]{20,})"                       // OpenAI, Anthropic
    R"(|gh[pousr]_[A-Za-z0-9]{36}\b)"                                 // GitHub classic
    R"(|github_pat_[A-Za-z0-9_]{50,})"                                // GitHub fine-grained
    R"(|AIza[A-Za-z0-9_\-]{35}\b)"                                    // Google
    R"(|xox[bpars]-[A-Za-z0-9\-]{10,})"                               // Slack
    R"(|(?:sk|pk|rk|ek)_(?:live|test)_[A-Za-z0-9]{16,})"              // Stripe
    R"(|glpat-[A-Za-z0-9_\-]{20}\b)"                                  // GitLab
    R"(|npm_[A-Za-z0-9]{36}\b)"                                       // npm
    R"(|hf_[A-Za-z0-9]{30,})"                                         // Hugging Face
    R"(|shp(?:at|ss)_[a-fA-F0-9]{32}\b)"                              // Shopify
    R"(|SG\.[A-Za-z0-9_\-]{20,}\.[A-Za-z0-9_\-]{20,})"                // SendGrid
    R"(|sq0(?:atp|csp)-[A-Za-z0-9_\-]{20,})"                          // Square
    R"(|SK[a-f0-9]{32}\b))"                                           // Twilio
    R"(|-----BEGIN [A-Z ]*PRIVATE KEY-----)";                         // PEM, RFC 7468

const RE2& cloud_access_key_pattern() {
  static const RE2 pattern(sensitive_internal::piece(kCloudAccessKeyPattern),
                           sensitive_internal::pattern_options());
  return pattern;
}

const RE2& api_token_pattern() {
  static const RE2 pattern(sensitive_internal::piece(kApiTokenPattern),
                           sensitive_internal::pattern_options());
  return pattern;
}

enum class CharClass : std::uint8_t { kOther, kLower, kUpper, kDigit, kSymbol };

constexpr std::array<CharClass, 256> make_class_table() {
  std::array<CharClass, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[static_cast<std::size_t>(c)] = CharClass::kLower;
  for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<std::size_t>(c)] = CharClass::kUpper;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = CharClass::kDigit;
  for (char c : std::string_view("+/=_-")) {
    table[static_cast<unsigned char>(c)] = CharClass::kSymbol;
  }
  return table;
}

constexpr std::array<CharClass, 256> kClassOf = make_class_table();

CharClass class_of(char c) { return kClassOf[static_cast<unsigned char>(c)]; }

constexpr std::size_t kMinRun = 32;
constexpr std::size_t kMaxRun = 128;
constexpr int kMaxStretch = 6;
constexpr double kMaxClassShare = 0.6;
constexpr double kMinEntropyBits = 4.0;

// The five tests on one run of token characters, in order, cheapest first.
bool looks_random(std::string_view run) {
  if (run.size() < kMinRun || run.size() > kMaxRun) return false;

  std::size_t lower = 0, upper = 0, digits = 0;
  int stretch = 0, longest_stretch = 0;
  CharClass previous = CharClass::kOther;
  for (char c : run) {
    const CharClass cls = class_of(c);
    lower += cls == CharClass::kLower;
    upper += cls == CharClass::kUpper;
    digits += cls == CharClass::kDigit;
    // A symbol never continues a stretch; it is a stretch of one on its own.
    stretch = (cls == previous && cls != CharClass::kSymbol) ? stretch + 1 : 1;
    if (stretch > longest_stretch) longest_stretch = stretch;
    previous = cls;
  }

  if (lower == 0 || upper == 0 || digits == 0) return false;

  const double limit = kMaxClassShare * static_cast<double>(run.size());
  for (std::size_t count : {lower, upper, digits}) {
    if (static_cast<double>(count) > limit) return false;
  }

  if (longest_stretch > kMaxStretch) return false;

  std::array<std::uint32_t, 128> counts{};
  for (char c : run) ++counts[static_cast<unsigned char>(c)];  // Token characters are ASCII.
  const double n = static_cast<double>(run.size());
  double entropy = 0.0;
  for (std::uint32_t count : counts) {
    if (count == 0) continue;
    const double p = static_cast<double>(count) / n;
    entropy -= p * std::log2(p);
  }
  return entropy >= kMinEntropyBits;
}

}  // namespace

bool contains_cloud_access_key(std::string_view text) {
  return sensitive_internal::matches_anywhere(cloud_access_key_pattern(), text);
}

bool contains_api_token(std::string_view text) {
  return sensitive_internal::matches_anywhere(api_token_pattern(), text);
}

bool contains_high_entropy_token(std::string_view text) {
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    if (class_of(text[i]) == CharClass::kOther) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < size && class_of(text[i]) != CharClass::kOther) ++i;
    if (looks_random(text.substr(start, i - start))) return true;
  }
  return false;
}

}  // namespace qv
