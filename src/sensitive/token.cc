#include "sensitive/token.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "sensitive/pattern.h"

namespace qv {

namespace si = sensitive_internal;
namespace {

// Where each word-bounded alternative can begin: a word that opens with one of
// these. A missing entry would only hide that kind of token, which the tests
// of each kind catch.
constexpr std::string_view kTokenOpenings[] = {
    "sk-", "gh",     "github_pat_", "AIza", "xox", "sk_", "pk_", "rk_",
    "ek_", "glpat-", "npm_",        "hf_",  "shp", "SG.", "sq0", "SK",
};
constexpr std::string_view kPemOpening = "-----BEGIN ";

constexpr std::size_t bigram(std::string_view text, std::size_t i) {
  return static_cast<std::size_t>(static_cast<unsigned char>(text[i])) << 8 |
         static_cast<unsigned char>(text[i + 1]);
}

// Bit set of the first two bytes of every opening: one look-up rules out
// nearly every word.
constexpr std::array<std::uint64_t, 1024> kOpeningBigrams = [] {
  std::array<std::uint64_t, 1024> bits{};
  for (std::string_view opening : kTokenOpenings) {
    const std::size_t b = bigram(opening, 0);
    bits[b / 64] |= std::uint64_t{1} << (b % 64);
  }
  return bits;
}();

bool opens_token(std::string_view text, std::size_t p) {
  if (p + 1 >= text.size()) return false;
  const std::size_t b = bigram(text, p);
  if ((kOpeningBigrams[b / 64] >> (b % 64) & 1) == 0) return false;
  for (std::string_view opening : kTokenOpenings) {
    if (text.substr(p).starts_with(opening)) return true;
  }
  return false;
}

// Candidate starts for the API-token pattern: words with a token opening and
// every PEM header. The next header is remembered so the text is read once.
class NextTokenCandidate {
 public:
  explicit NextTokenCandidate(std::string_view text)
      : pem_(si::find_literal(text, kPemOpening, 5)) {}

  std::size_t operator()(std::string_view text, std::size_t pos) {
    using si::npos;
    if (pem_ != npos && pem_ < pos) pem_ = si::find_literal(text, kPemOpening, 5, pos);
    std::size_t p = si::next_word_start(text, pos);
    while (p != npos && p < pem_ && !opens_token(text, p)) {
      p = si::next_word_start(text, p + 1);
    }
    return std::min(p, pem_);
  }

 private:
  std::size_t pem_;
};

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

// The five tests on one run of token characters, in their fixed order.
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
  // Every key holds "AKIA"; RE2 starts at the first one ('K' is rare in text).
  const std::size_t first = si::find_literal(text, "AKIA", 1);
  return first != si::npos && si::matches_from(si::compiled<kCloudAccessKeyPattern>(), text, first);
}

bool contains_api_token(std::string_view text) {
  return si::any_match_passes(si::compiled<kApiTokenPattern>(), text, NextTokenCandidate(text),
                              [](std::string_view) { return true; });
}

bool contains_high_entropy_token(std::string_view text) {
  // Only runs of at least kMinRun characters can pass, and ordinary text is
  // mostly short words, so look at windows of kMinRun characters from the
  // right: a gap in a window moves the search past it without reading the
  // rest. Invariant: start is 0 or follows a non-token character.
  auto is_token = [&](std::size_t i) { return class_of(text[i]) != CharClass::kOther; };
  std::size_t start = 0;
  while (start + kMinRun <= text.size()) {
    std::size_t gap_end = start + kMinRun;
    while (gap_end > start && is_token(gap_end - 1)) --gap_end;
    if (gap_end > start) {
      start = gap_end;
      continue;
    }
    std::size_t end = start + kMinRun;
    while (end < text.size() && is_token(end)) ++end;
    if (looks_random(text.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace qv
