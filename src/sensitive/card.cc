#include "sensitive/card.h"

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
// walk is forced at every step, so when it falls short, every digit it passed
// falls short too and the whole walk is skipped.
std::size_t next_card_candidate(std::string_view text, std::size_t pos) {
  using namespace sensitive_internal;
  std::size_t p = next_word_start(text, pos);
  while (p != npos) {
    if (!is(text, p, kDigit)) {
      p = next_word_start(text, p + 1);
      continue;
    }
    std::size_t end = p + 1;
    std::size_t count = 1;
    while (count < kMinDigits) {
      if (is(text, end, kDigit)) {
        ++end;
      } else if (end < text.size() && (text[end] == ' ' || text[end] == '-') &&
                 is(text, end + 1, kDigit)) {
        end += 2;
      } else {
        break;
      }
      ++count;
    }
    if (count >= kMinDigits) return p;
    p = next_word_start(text, end);
  }
  return npos;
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
