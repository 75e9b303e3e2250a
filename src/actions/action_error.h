// The failure of any action step: looking an action up, checking that it applies,
// running it, or the generative request behind the three AI actions.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ai/ai_error.h"

namespace qv::actions {

class ActionError {
 public:
  // Variants in their fixed order.
  enum class Kind : std::uint8_t {
    kUnknownAction,
    kAi,
    kNotApplicable,
    kInvalidExpression,
    kNotFiniteResult,
    kInvalidJson,
    kJsonFormat,
    kNothingFound,
  };

  // Carries an owned copy of the id exactly as it was looked up.
  static ActionError unknown_action(std::string_view requested_id);
  // The AI exchange behind a generative action failed.
  static ActionError ai(ai::AiError failure);
  static ActionError not_applicable(std::string_view action_id);
  static ActionError invalid_expression();
  static ActionError not_finite_result();
  // `reader_error` is the JSON reader's full error text (description, line, column).
  static ActionError invalid_json(std::string reader_error);
  static ActionError json_format(std::string writer_error);
  // `label` is "email", "URL" or "phone number".
  static ActionError nothing_found(std::string_view label);

  Kind kind() const { return kind_; }
  // The id, the reader or writer error text, the label or the AI error's text;
  // empty for the others.
  const std::string& detail() const { return detail_; }
  // Present only for kAi.
  const std::optional<ai::AiError>& ai_error() const { return ai_; }

  // "UnknownAction", "Ai", ...
  std::string_view kind_name() const;
  // The fixed English text of the variant ("unknown action `x`", ...); for kAi
  // the AI error's own text.
  std::string message() const;
  // The kind the page receives: "unknownAction", "notApplicable", ..., and for kAi
  // the AI error's own kind ("noKey", "unexpected", ...).
  std::string_view page_kind() const;

  bool operator==(const ActionError&) const = default;

 private:
  ActionError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
  std::optional<ai::AiError> ai_;
};

// What every offline run operation returns.
using ActionResult = std::expected<std::string, ActionError>;

}  // namespace qv::actions
