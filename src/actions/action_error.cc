#include "actions/action_error.h"

#include <fmt/format.h>

#include <utility>

#include "base/error_form.h"

namespace qv::actions {
namespace {

using Kind = ActionError::Kind;
using namespace fmt::literals;
using Detail = decltype("detail"_a = std::string_view());

// In the order of ActionError::Kind. {detail} is the action id, the reader or
// writer error text, or the label; an AI failure brings its own kind and text.
constexpr ErrorForms<Kind, 8, Detail> kForms{{{
    {"UnknownAction", "unknownAction", "unknown action `{detail}`"},
    {"Ai", "", ""},
    {"NotApplicable", "notApplicable", "action `{detail}` does not apply to this content"},
    {"InvalidExpression", "invalidExpression", "the text is not a valid arithmetic expression"},
    {"NotFiniteResult", "notFiniteResult", "the expression does not have a finite result"},
    {"InvalidJson", "invalidJson", "the text is not valid JSON: {detail}"},
    {"JsonFormat", "jsonFormat", "cannot format the parsed JSON: {detail}"},
    {"NothingFound", "nothingFound", "no {detail} found in the text"},
}}};
static_assert(kForms.rows.size() == static_cast<std::size_t>(Kind::kNothingFound) + 1);

}  // namespace

ActionError ActionError::unknown_action(std::string_view requested_id) {
  return {Kind::kUnknownAction, std::string(requested_id)};
}

ActionError ActionError::ai(ai::AiError failure) {
  ActionError error(Kind::kAi, {});
  error.ai_ = std::move(failure);
  return error;
}

ActionError ActionError::not_applicable(std::string_view action_id) {
  return {Kind::kNotApplicable, std::string(action_id)};
}

ActionError ActionError::invalid_expression() { return {Kind::kInvalidExpression, {}}; }

ActionError ActionError::not_finite_result() { return {Kind::kNotFiniteResult, {}}; }

ActionError ActionError::invalid_json(std::string reader_error) {
  return {Kind::kInvalidJson, std::move(reader_error)};
}

ActionError ActionError::json_format(std::string writer_error) {
  return {Kind::kJsonFormat, std::move(writer_error)};
}

ActionError ActionError::nothing_found(std::string_view label) {
  return {Kind::kNothingFound, std::string(label)};
}

std::string_view ActionError::kind_name() const { return kForms[kind_].name; }

std::string ActionError::message() const {
  if (kind_ == Kind::kAi) return ai_ ? ai_->message() : std::string();
  return kForms.format(kind_, Detail(detail_));
}

std::string_view ActionError::page_kind() const {
  if (kind_ == Kind::kAi) return ai_ ? ai_->page_kind() : std::string_view();
  return kForms[kind_].page_kind;
}

}  // namespace qv::actions
