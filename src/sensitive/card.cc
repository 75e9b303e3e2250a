#include "sensitive/card.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "sensitive/pattern.h"

namespace qv {

namespace si = sensitive_internal;
namespace {

constexpr std::size_t kMinDigits = 13;
constexpr std::size_t kMaxDigits = 19;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Luhn over the digits of a match, walked from the right, without copying them.
bool passes_luhn(std::string_view candidate) {
  int sum = 0;
  std::size_t count = 0;
  for (auto it = candidate.rbegin(); it != candidate.rend(); ++it) {
    if (!is_digit(*it)) continue;
    int digit = *it - '0';
    if (++count % 2 == 0) {
      digit *= 2;
      if (digit > 9) digit -= 9;
    }
    sum += digit;
  }
  return count >= kMinDigits && count <= kMaxDigits && sum % 10 == 0;
}

// Where a card number can start: a digit opening a word, from which at least 13
// digits follow one another with at most one space or hyphen between two. The
// walk is forced at every step, so when it falls short, so does the walk from
// every digit it passed, and none of them can start a match.
std::size_t next_card_candidate(std::string_view text, std::size_t pos) {
  auto next_opening = [&](std::size_t from) {
    return si::next_opening_with_digit_at(text, from, 0, [](std::size_t) { return true; });
  };
  return si::next_long_run(text, pos, next_opening, si::kDigit, " -", kMinDigits);
}

}  // namespace

std::string card_digits(std::string_view candidate) {
  std::string digits;
  for (char c : candidate) {
    if (is_digit(c)) digits.push_back(c);
  }
  return digits;
}

bool contains_card_number(std::string_view text) {
  return si::any_match_passes(si::compiled<kCardPattern>(), text, next_card_candidate, passes_luhn);
}

}  // namespace qv
