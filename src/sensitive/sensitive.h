// File: sensitive/sensitive.h
//
// Decides whether a captured text looks like a secret and so should expire soon
// after capture. Six pure detectors, each in its own header, and their
// combination. Every detector takes the whole text (UTF-8, any length), never
// fails, allocates nothing that grows with the text and runs in linear time.
//
// Example:
//   if (qv::is_sensitive_text(text)) entry.expires_at = captured_at + 180s;
#pragma once

#include <string_view>

#include "sensitive/card.h"
#include "sensitive/iban.h"
#include "sensitive/jwt.h"
#include "sensitive/token.h"

namespace qv {

// True when any detector answers true. They run cheapest-and-most-specific first
// (cloud key, API token, JWT, IBAN, card, high entropy) and stop at the first true.
bool is_sensitive_text(std::string_view text);

}  // namespace qv
