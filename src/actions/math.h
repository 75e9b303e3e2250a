// The evaluate-math action: the whole entry text as one arithmetic expression.
#pragma once

#include <string_view>

#include "actions/action_error.h"

namespace qv::actions {

// The value of the expression with at most ten decimals ("2.5", "0.3333333333",
// "-0"), or InvalidExpression for any refusal and NotFiniteResult for an infinite
// or NaN value.
//
// Numbers are binary64. Precedence, tightest first: ^, unary minus, * / %, + -;
// every binary operator is left-associative (2^3^2 is 64); + is binary only.
[[nodiscard]] ActionResult evaluate_math(std::string_view text);

// True exactly when evaluate_math succeeds on the same text.
bool math_applies(std::string_view text);

}  // namespace qv::actions
