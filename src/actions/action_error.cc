#include "actions/action_error.h"

#include <fmt/format.h>

#include <utility>

namespace qv::actions {

ActionError ActionError::unknown_action(std::string_view requested_id) {
  return {ActionErrorKind::kUnknownAction, std::string(requested_id)};
}

ActionError ActionError::ai(AiFailure failure) {
  ActionError error(ActionErrorKind::kAi, {});
  error.ai_ = std::move(failure);
  return error;
}

ActionError ActionError::not_applicable(std::string_view action_id) {
  return {ActionErrorKind::kNotApplicable, std::string(action_id)};
}

ActionError ActionError::invalid_expression() { return {ActionErrorKind::kInvalidExpression, {}}; }

ActionError ActionError::not_finite_result() { return {ActionErrorKind::kNotFiniteResult, {}}; }

ActionError ActionError::invalid_json(std::string reader_error) {
  return {ActionErrorKind::kInvalidJson, std::move(reader_error)};
}

ActionError ActionError::json_format(std::string writer_error) {
  return {ActionErrorKind::kJsonFormat, std::move(writer_error)};
}

ActionError ActionError::nothing_found(std::string_view label) {
  return {ActionErrorKind::kNothingFound, std::string(label)};
}

std::string ActionError::message() const {
  switch (kind_) {
    case ActionErrorKind::kUnknownAction:
      return fmt::format("unknown action `{}`", detail_);
    case ActionErrorKind::kAi:
      return ai_ ? ai_->message : std::string();
    case ActionErrorKind::kNotApplicable:
      return fmt::format("action `{}` does not apply to this content", detail_);
    case ActionErrorKind::kInvalidExpression:
      return "the text is not a valid arithmetic expression";
    case ActionErrorKind::kNotFiniteResult:
      return "the expression does not have a finite result";
    case ActionErrorKind::kInvalidJson:
      return fmt::format("the text is not valid JSON: {}", detail_);
    case ActionErrorKind::kJsonFormat:
      return fmt::format("cannot format the parsed JSON: {}", detail_);
    case ActionErrorKind::kNothingFound:
      return fmt::format("no {} found in the text", detail_);
  }
  return {};
}

std::string_view ActionError::command_kind() const {
  switch (kind_) {
    case ActionErrorKind::kUnknownAction:
      return "unknownAction";
    case ActionErrorKind::kAi:
      return ai_ ? std::string_view(ai_->kind) : std::string_view();
    case ActionErrorKind::kNotApplicable:
      return "notApplicable";
    case ActionErrorKind::kInvalidExpression:
      return "invalidExpression";
    case ActionErrorKind::kNotFiniteResult:
      return "notFiniteResult";
    case ActionErrorKind::kInvalidJson:
      return "invalidJson";
    case ActionErrorKind::kJsonFormat:
      return "jsonFormat";
    case ActionErrorKind::kNothingFound:
      return "nothingFound";
  }
  return {};
}

}  // namespace qv::actions
