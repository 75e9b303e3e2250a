#include "actions/math.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "text/unicode_text.h"

namespace qv::actions {
namespace {

constexpr std::size_t kMaxLength = 256;

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_operator(char c) {
  return c == '%' || c == '*' || c == '+' || c == '-' || c == '/' || c == '^';
}
constexpr bool is_separator(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
constexpr bool is_allowed(char c) { return is_digit(c) || is_operator(c) || is_separator(c) || c == '(' || c == ')' || c == '.'; }

// The lexical checks that come before any evaluation. `expr` is already trimmed.
bool passes_checks(std::string_view expr) {
  if (expr.empty() || expr.size() > kMaxLength) return false;
  bool has_digit = false;
  for (const char c : expr) {
    if (!is_allowed(c)) return false;
    has_digit = has_digit || is_digit(c);
  }
  if (!has_digit) return false;
  // An operator only in the first position does not make an expression: a bare
  // number such as -5 is refused, while (-5) is not.
  if (expr.size() < 2 || expr.substr(1).find_first_of("%*+-/^") == std::string_view::npos) return false;
  // No redundant leading zero in any number (05, 1+05, 00.5).
  for (std::size_t i = 0; i + 1 < expr.size(); ++i) {
    if (expr[i] != '0' || !is_digit(expr[i + 1])) continue;
    if (i == 0 || (!is_digit(expr[i - 1]) && expr[i - 1] != '.')) return false;
  }
  return true;
}

// Writes every number as a decimal number (2 -> 2.0, .5 -> 0.5) so that the
// evaluator never falls into integer arithmetic. A second point ends the number,
// so 1.2.3 becomes 1.20.3, which the evaluator then refuses.
std::string rewrite_numbers(std::string_view expr) {
  std::string out;
  out.reserve(expr.size() + expr.size() / 2);
  bool in_number = false;
  bool point_used = false;
  const auto end_number = [&] {
    if (in_number && !point_used) out += ".0";
    in_number = false;
  };
  for (std::size_t i = 0; i < expr.size(); ++i) {
    const char c = expr[i];
    if (is_digit(c)) {
      if (!in_number) {
        in_number = true;
        point_used = false;
      }
      out.push_back(c);
    } else if (c == '.' && in_number && !point_used) {
      point_used = true;
      out.push_back(c);
    } else if (c == '.') {
      end_number();
      if (i + 1 < expr.size() && is_digit(expr[i + 1])) {
        out += "0.";
        in_number = true;
        point_used = true;
      } else {
        out.push_back(c);
      }
    } else {
      end_number();
      out.push_back(c);
    }
  }
  end_number();
  return out;
}

// Precedence climbing over the rewritten text. Binding powers: + - 95, * / % 100,
// unary minus 110, ^ 120. The recursion depth is bounded explicitly even though
// the 256-byte limit already keeps it small.
class Evaluator {
 public:
  explicit Evaluator(std::string_view source) : source_(source) {}

  std::optional<double> evaluate() {
    std::optional<double> value = expression(0);
    skip_separators();
    if (!value || pos_ != source_.size()) return std::nullopt;
    return value;
  }

 private:
  static constexpr int kMaxDepth = 512;
  static constexpr int kUnaryMinusPower = 110;

  static int binding_power(char op) {
    switch (op) {
      case '+': case '-': return 95;
      case '*': case '/': case '%': return 100;
      case '^': return 120;
      default: return -1;
    }
  }

  static double apply(char op, double lhs, double rhs) {
    switch (op) {
      case '+': return lhs + rhs;
      case '-': return lhs - rhs;
      case '*': return lhs * rhs;
      case '/': return lhs / rhs;
      case '%': return std::fmod(lhs, rhs);
      default: return std::pow(lhs, rhs);
    }
  }

  void skip_separators() {
    while (pos_ < source_.size() && is_separator(source_[pos_])) ++pos_;
  }

  std::optional<double> expression(int min_power) {
    if (++depth_ > kMaxDepth) return std::nullopt;
    std::optional<double> lhs = operand();
    while (lhs) {
      skip_separators();
      if (pos_ == source_.size()) break;
      const char op = source_[pos_];
      const int power = binding_power(op);
      if (power < min_power) break;  // also ends at ')' and at anything unknown
      ++pos_;
      // Left associativity for every operator, ^ included: the right side only
      // takes operators that bind strictly tighter.
      const std::optional<double> rhs = expression(power + 1);
      if (!rhs) return std::nullopt;
      lhs = apply(op, *lhs, *rhs);
    }
    --depth_;
    return lhs;
  }

  std::optional<double> operand() {
    skip_separators();
    if (pos_ == source_.size()) return std::nullopt;
    const char c = source_[pos_];
    if (c == '-') {
      ++pos_;
      const std::optional<double> value = expression(kUnaryMinusPower + 1);
      if (!value) return std::nullopt;
      return -*value;
    }
    if (c == '(') {
      ++pos_;
      const std::optional<double> value = expression(0);
      skip_separators();
      if (!value || pos_ == source_.size() || source_[pos_] != ')') return std::nullopt;
      ++pos_;
      return value;
    }
    return number();
  }

  // digits, a point, optional digits: the only number form left after the rewrite.
  std::optional<double> number() {
    const std::size_t start = pos_;
    while (pos_ < source_.size() && is_digit(source_[pos_])) ++pos_;
    if (pos_ == start || pos_ == source_.size() || source_[pos_] != '.') return std::nullopt;
    ++pos_;
    while (pos_ < source_.size() && is_digit(source_[pos_])) ++pos_;
    double value = 0;
    const auto [end, error] = std::from_chars(source_.data() + start, source_.data() + pos_, value);
    if (error != std::errc() || end != source_.data() + pos_) return std::nullopt;
    return value;
  }

  std::string_view source_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

// Fixed point with ten decimals, rounded half to even on the exact binary value,
// then trailing zeros and a trailing point removed.
std::string format_value(double value) {
  if (value == 0) return "0";
  // The largest finite double has 309 integer digits.
  std::array<char, 400> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 10);
  std::string text(buffer.data(), result.ptr);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

ActionResult evaluate_math(std::string_view input) {
  const std::string_view expr = text::trim(input);
  if (!passes_checks(expr)) return std::unexpected(ActionError::invalid_expression());
  const std::string rewritten = rewrite_numbers(expr);
  const std::optional<double> value = Evaluator(rewritten).evaluate();
  if (!value) return std::unexpected(ActionError::invalid_expression());
  if (!std::isfinite(*value)) return std::unexpected(ActionError::not_finite_result());
  return format_value(*value);
}

bool math_applies(std::string_view input) { return evaluate_math(input).has_value(); }

}  // namespace qv::actions
