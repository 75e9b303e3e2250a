// File: sensitive/card.h
#pragma once

#include <string>
#include <string_view>

namespace qv {

// A card number candidate (RE2 syntax): 13 to 19 digits as a word of its own.
inline constexpr std::string_view kCardPattern = R"(\b\d(?:[ \-]?\d){12,18}\b)";

// Some run of 13 to 19 digits, optionally separated by single spaces or
// hyphens, standing as a word of its own and passing the Luhn check.
bool contains_card_number(std::string_view text);

// The digits 0-9 of the candidate, in order; everything else dropped.
std::string card_digits(std::string_view candidate);

}  // namespace qv
