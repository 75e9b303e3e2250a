#include "sensitive/card.h"

#include "sensitive/pattern.h"

namespace qv {
namespace {

constexpr std::string_view kCardPattern = R"(\b\d(?:[ \-]?\d){12,18}\b)";

const RE2& card_pattern() {
  static const RE2 pattern(sensitive_internal::piece(kCardPattern),
                           sensitive_internal::pattern_options());
  return pattern;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Luhn over the digits of a match, walked from the right, without copying them.
bool passes_luhn(std::string_view candidate) {
  int sum = 0;
  int count = 0;
  for (auto it = candidate.rbegin(); it != candidate.rend(); ++it) {
    if (!is_digit(*it)) continue;
    int digit = *it - '0';
    if (++count % 2 == 0) {
      digit *= 2;
      if (digit > 9) digit -= 9;
    }
    sum += digit;
  }
  return count >= 13 && count <= 19 && sum % 10 == 0;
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
  return sensitive_internal::any_match_passes(card_pattern(), text, passes_luhn);
}

}  // namespace qv
