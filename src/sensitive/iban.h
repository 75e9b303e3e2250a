// File: sensitive/iban.h
#pragma once

#include <string>
#include <string_view>

namespace qv {

// An IBAN candidate (RE2 syntax). It also takes every following group of 1 to
// 4 letters or digits after a single space, so a short word after a grouped
// IBAN joins the candidate.
inline constexpr std::string_view kIbanPattern =
    R"(\b[A-Za-z]{2}[0-9]{2}[A-Za-z0-9]*(?:[ ][A-Za-z0-9]{1,4})*\b)";

// Some IBAN-shaped word (two letters, two digits, letters and digits, optionally
// continued in groups of 1 to 4 after single spaces) that is 15 to 34
// characters long without its spaces and passes the ISO 7064 mod 97-10 check.
bool contains_iban(std::string_view text);

// The candidate without any Unicode White_Space character and with a-z turned
// into A-Z; every other character is kept as it is.
std::string normalize_iban_candidate(std::string_view candidate);

}  // namespace qv
