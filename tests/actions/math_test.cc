/*
 * Feeds arithmetic expressions to evaluate_math and checks either the printed number or the kind
 * of refusal. Successful inputs run through tables of text pairs by way of a small wrapper that
 * also turns errors into text. Refusals compare the error kind, which separates input that is not
 * an accepted expression from a valid one without a finite value. The length limit and deep
 * nesting are checked with strings built to an exact size.
 */
#include "actions/math.h"

#include <gtest/gtest.h>

#include <string>

#include "actions/text_cases.h"

namespace qv::actions {
namespace {

// A refusal comes back as its message in angle brackets, so it shows up in the comparison and
// cannot equal an expected number.
std::string evaluate(std::string_view input) { return result_text(evaluate_math(input)); }

TEST(EvaluateMathTest, ValuesAndTheirTenDecimalForm) {
  // Results are rounded to ten decimals and lose their trailing zeros. 1/2048 is 0.00048828125, an
  // exact tie, so it ends in the even 2; 3/2048 is 0.00146484375 and goes up from 7 to 8. A
  // remainder takes the sign of its left operand: -7%3 is -1 and 7%-3 is 1. A small negative value
  // that rounds to zero keeps its sign as -0, while a zero such as -0*1 prints without one.
  const TextCase cases[] = {
      {"", "10/4", "2.5"},
      {"", "1/3", "0.3333333333"},
      {"", "2/3", "0.6666666667"},
      {"", "0.1+0.2", "0.3"},
      {"", "2*3", "6"},
      {"", "5-5", "0"},
      {"", "2^0.5", "1.4142135624"},
      {"", "10^20", "100000000000000000000"},
      {"", ".5*2", "1"},
      {"", "5.*2", "10"},
      {"", "(2+3)*4", "20"},
      {"", "-7%3", "-1"},
      {"", "7%-3", "1"},
      {"", "2^-40", "0"},
      {"", "-(2^-40)", "-0"},
      {"", "10+0.05", "10.05"},
      {"", "100-1.05", "98.95"},
      // Exact binary ties at the eleventh decimal go to the even digit.
      {"", "1/2048", "0.0004882812"},
      {"", "3/2048", "0.0014648438"},
      {"", "-1/2048", "-0.0004882812"},
      {"", "0-0", "0"},
      {"", "-0*1", "0"},
      {"", "2^64", "18446744073709551616"},
      {"", "2^1000", "10715086071862673209484250490600018105614048117055336074437503883703510511249361224931983788156958581275946729175531468251871452856923140435984577574698574803934567774824230985421074605062371141877954182153046474983581941267398767559165543946077062914571196477686542167660429831652624386837205668069376"},
      // Surrounding white space of any kind is trimmed.
      {"", " \n\t2+3\r\n ", "5"},
      {"", "\v2+3\u00A0", "5"},
      {"", "1 +\t2\n*3", "7"},
  };
  expect_text_cases(cases, evaluate);
}

TEST(EvaluateMathTest, PrecedenceAndAssociativity) {
  // Left association makes 2^3^2 equal (2^3)^2 = 64, where right association would give 2^9 = 512.
  // As unary minus sits between ^ and *, -2^2 is -(2^2) = -4, and 2--2 is 2-(-2) = 4.
  const TextCase cases[] = {
      {"", "2^3^2", "64"},     // ^ is left-associative
      {"", "-2^2", "-4"},      // unary minus binds below ^
      {"", "2^-1", "0.5"},     // ... and is allowed after an operator
      {"", "-2*3", "-6"},      // ... and above *
      {"", "2*-3", "-6"},
      {"", "2--2", "4"},
      {"", "--2+1", "3"},
      {"", "8/4/2", "1"},
      {"", "2-3-4", "-5"},
      {"", "2+3*4", "14"},
      {"", "2*3^2", "18"},
      {"", "7-4%3", "6"},
      {"", "(((1)))+((2))", "3"},
      {"", "-(3-5)*2", "4"},
  };
  expect_text_cases(cases, evaluate);
}

TEST(EvaluateMathTest, Refusals) {
  // Two bytes, 253 spaces and one digit make 256, the longest input accepted; one more space makes
  // it 257. Inner spaces count toward the limit.
  const std::string at_limit = "1+" + std::string(253, ' ') + "2";  // 256 bytes
  ASSERT_EQ(at_limit.size(), 256u);
  const std::string over_limit = "1+" + std::string(254, ' ') + "2";
  struct Case {
    std::string name;
    std::string input;
    ActionError::Kind want;
  };
  // A plain number is refused even though it has a value, with or without one leading minus. A
  // vertical tab is refused between operands, although the values test shows it trimmed at the
  // ends. The last six inputs parse correctly but yield an infinity or no number at all: 0/0 and a
  // negative base with a fractional exponent give NaN, and 10^400 is beyond the range of a double.
  const Case cases[] = {
      {"bare number", "42", ActionError::Kind::kInvalidExpression},
      {"bare negative number", "-5", ActionError::Kind::kInvalidExpression},
      {"decimal number", "3.14", ActionError::Kind::kInvalidExpression},
      {"letter", "2 x 3", ActionError::Kind::kInvalidExpression},
      {"comma", "1,5+1", ActionError::Kind::kInvalidExpression},
      {"leading zero after operator", "1+05", ActionError::Kind::kInvalidExpression},
      {"leading zero at start", "05+1", ActionError::Kind::kInvalidExpression},
      {"leading zero in parentheses", "(05)", ActionError::Kind::kInvalidExpression},
      {"double leading zero", "00.5*2", ActionError::Kind::kInvalidExpression},
      {"second point", "1.2.3+1", ActionError::Kind::kInvalidExpression},
      {"two points", "5..+1", ActionError::Kind::kInvalidExpression},
      {"lone point", "(.)+1", ActionError::Kind::kInvalidExpression},
      {"unary plus", "+2*3", ActionError::Kind::kInvalidExpression},
      {"plus after operator", "2*+3", ActionError::Kind::kInvalidExpression},
      {"empty", "", ActionError::Kind::kInvalidExpression},
      {"blank", " \n ", ActionError::Kind::kInvalidExpression},
      {"inner vertical tab", "2\v+3", ActionError::Kind::kInvalidExpression},
      {"no digit", "(-)", ActionError::Kind::kInvalidExpression},
      {"two operands", "2 3+1", ActionError::Kind::kInvalidExpression},
      {"operand after parenthesis", "(2)3+1", ActionError::Kind::kInvalidExpression},
      {"parenthesis after operand", "2(3)+1", ActionError::Kind::kInvalidExpression},
      {"empty parentheses", "()+1", ActionError::Kind::kInvalidExpression},
      {"unclosed parenthesis", "(1+2", ActionError::Kind::kInvalidExpression},
      {"unopened parenthesis", "1+2)", ActionError::Kind::kInvalidExpression},
      {"missing right operand", "5-", ActionError::Kind::kInvalidExpression},
      {"missing left operand", "*2", ActionError::Kind::kInvalidExpression},
      {"non-ASCII digit", "\u0661+1", ActionError::Kind::kInvalidExpression},
      {"257 bytes", over_limit, ActionError::Kind::kInvalidExpression},
      {"division by zero", "1/0", ActionError::Kind::kNotFiniteResult},
      {"zero by zero", "0/0", ActionError::Kind::kNotFiniteResult},
      {"remainder by zero", "5%0", ActionError::Kind::kNotFiniteResult},
      {"pole of pow", "0^-1", ActionError::Kind::kNotFiniteResult},
      {"negative base, fractional exponent", "(-8)^(1/3)", ActionError::Kind::kNotFiniteResult},
      {"overflow", "10^400", ActionError::Kind::kNotFiniteResult},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ActionResult result = evaluate_math(c.input);
    // The streamed *result is evaluated just when the assertion fails, which is when a value
    // exists. Stopping here also keeps error() below from being called on a success.
    ASSERT_FALSE(result.has_value()) << *result;
    EXPECT_EQ(result.error().kind(), c.want);
  }
  EXPECT_EQ(evaluate_math(at_limit).value_or("refused"), "3");
  // Four more bytes of outer white space bring the input to 260, yet it is accepted, so trimming
  // must happen before the length is measured.
  EXPECT_EQ(evaluate_math("  " + at_limit + "\n\n").value_or("refused"), "3");
}

TEST(EvaluateMathTest, DeepNestingWithinTheLimit) {
  // 126 levels of parentheses around a sum, and a chain of 254 unary minus signs.
  const std::string balanced = std::string(126, '(') + "1+1" + std::string(126, ')');
  // 126 + 3 + 126 = 255 bytes, which keeps the input inside the limit so that the nesting itself
  // is what gets tested.
  ASSERT_EQ(balanced.size(), 255u);
  EXPECT_EQ(evaluate_math(balanced).value_or("refused"), "2");
  // 256 bytes, so it is not the length that refuses it: the whole chain of signs is read before
  // the missing right operand shows.
  EXPECT_EQ(evaluate_math(std::string(254, '-') + "1+").error().kind(), ActionError::Kind::kInvalidExpression);
  // An even number of minus signs cancels out, so the result is 1 and not -1.
  std::string minus_chain = std::string(254, '-') + "1";
  EXPECT_EQ(evaluate_math(minus_chain).value_or("refused"), "1");
}

}  // namespace
}  // namespace qv::actions
