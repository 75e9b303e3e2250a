#include "sensitive/iban.h"

#include <array>
#include <cstddef>

#include "sensitive/pattern.h"

namespace qv {

namespace si = sensitive_internal;
namespace {

constexpr std::size_t kMinIbanLength = 15;
constexpr std::size_t kMaxIbanLength = 34;

// Length in bytes of the White_Space character that starts text[i], or 0. The
// set is fixed by Unicode: U+0009-000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000-200A, U+2028, U+2029, U+202F, U+205F and U+3000.
std::size_t white_space_length(std::string_view text, std::size_t i) {
  auto at = [&](std::size_t k) -> unsigned {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
  };
  const unsigned b0 = at(0);
  if (b0 == 0x20 || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (b0 == 0xC2) return at(1) == 0x85 || at(1) == 0xA0 ? 2 : 0;
  if (b0 == 0xE1) return at(1) == 0x9A && at(2) == 0x80 ? 3 : 0;
  if (b0 == 0xE3) return at(1) == 0x80 && at(2) == 0x80 ? 3 : 0;
  if (b0 == 0xE2) {
    const unsigned b1 = at(1);
    const unsigned b2 = at(2);
    if (b1 == 0x80)
      return (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF ? 3 : 0;
    if (b1 == 0x81) return b2 == 0x9F ? 3 : 0;
  }
  return 0;
}

// Feeds the normalised candidate to emit, one byte at a time, until emit
// returns false.
template <typename Emit>
void for_each_normalized(std::string_view candidate, Emit&& emit) {
  for (std::size_t i = 0; i < candidate.size();) {
    if (std::size_t skip = white_space_length(candidate, i)) {
      i += skip;
      continue;
    }
    char c = candidate[i++];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!emit(c)) return;
  }
}

// ISO 7064 mod 97-10 over the rearranged IBAN (country and check digits last).
bool passes_mod97(std::string_view iban) {
  unsigned v = 0;
  auto feed = [&v](char c) {
    if (c >= '0' && c <= '9') {
      v = (v * 10 + static_cast<unsigned>(c - '0')) % 97;
    } else if (c >= 'A' && c <= 'Z') {
      v = (v * 100 + static_cast<unsigned>(c - 55)) % 97;
    } else {
      return false;
    }
    return true;
  };
  for (char c : iban.substr(4)) {
    if (!feed(c)) return false;
  }
  for (char c : iban.substr(0, 4)) {
    if (!feed(c)) return false;
  }
  return v == 1;
}

// A match can be megabytes long (short words keep extending it), so it is
// normalised into a fixed buffer that gives up past the longest IBAN.
bool is_valid_iban(std::string_view candidate) {
  std::array<char, kMaxIbanLength + 1> buffer;
  std::size_t length = 0;
  for_each_normalized(candidate, [&](char c) {
    buffer[length++] = c;
    return length < buffer.size();
  });
  if (length < kMinIbanLength || length > kMaxIbanLength) return false;
  return passes_mod97(std::string_view(buffer.data(), length));
}

// Where an IBAN can start: a word that opens with two letters and two digits.
// A match only spans letters, digits and single spaces between them, so a
// stretch of those holding fewer than 15 letters and digits holds only matches
// that are too short, each ending inside it, and is skipped whole.
std::size_t next_iban_candidate(std::string_view text, std::size_t pos) {
  using namespace sensitive_internal;
  auto opens = [&](std::size_t p) {
    return is(text, p, kLetter) && is(text, p + 1, kLetter) && is(text, p + 3, kDigit);
  };
  auto next_opening = [&](std::size_t from) { return next_opening_with_digit_at(text, from, 2, opens); };
  return next_long_run(text, pos, next_opening, kAlnum, " ", kMinIbanLength);
}

}  // namespace

std::string normalize_iban_candidate(std::string_view candidate) {
  std::string normalized;
  normalized.reserve(candidate.size());
  for_each_normalized(candidate, [&](char c) {
    normalized.push_back(c);
    return true;
  });
  return normalized;
}

bool contains_iban(std::string_view text) {
  return si::any_match_passes(si::compiled<kIbanPattern>(), text, next_iban_candidate,
                              is_valid_iban);
}

}  // namespace qv
