/*
 * Builds action failures and turns them into text. Each factory pairs a kind with an owned detail
 * string, and one constexpr table, kForms, holds the name, page kind and message pattern of every
 * kind. The accessors pick the row by kind_ and fill {detail} from detail_. An AI failure stands
 * apart: it also keeps the whole AiError and takes its page kind from there.
 */
#include "actions/action_error.h"

#include <fmt/format.h>

#include <utility>

#include "base/error_form.h"

namespace qv::actions {
namespace {

using Kind = ActionError::Kind;
using namespace fmt::literals;
using Detail = decltype("detail"_a = std::string_view());

// {detail} is the action id, the reader or writer error text, the label, or
// the AI error's own text. An AI failure also goes to the page as its own kind
// ("noKey", ...), so its row has none.
constexpr ErrorForms<Kind::kNothingFound, Detail> kForms{{{
    {Kind::kUnknownAction, "UnknownAction", "unknownAction", "unknown action `{detail}`"},
    {Kind::kAi, "Ai", "", "{detail}"},
    {Kind::kNotApplicable, "NotApplicable", "notApplicable", "action `{detail}` does not apply to this content"},
    {Kind::kInvalidExpression, "InvalidExpression", "invalidExpression",
     "the text is not a valid arithmetic expression"},
    {Kind::kNotFiniteResult, "NotFiniteResult", "notFiniteResult", "the expression does not have a finite result"},
    {Kind::kInvalidJson, "InvalidJson", "invalidJson", "the text is not valid JSON: {detail}"},
    {Kind::kJsonFormat, "JsonFormat", "jsonFormat", "cannot format the parsed JSON: {detail}"},
    {Kind::kNothingFound, "NothingFound", "nothingFound", "no {detail} found in the text"},
}}};

}  // namespace

ActionError ActionError::unknown_action(std::string_view requested_id) {
  return {Kind::kUnknownAction, std::string(requested_id)};
}

ActionError ActionError::ai(ai::AiError failure) {
  // The message is read before failure is moved from on the next line; the order must stay.
  ActionError error(Kind::kAi, failure.message());
  error.ai_ = std::move(failure);
  return error;
}

ActionError ActionError::not_applicable(std::string_view action_id) {
  return {Kind::kNotApplicable, std::string(action_id)};
}

// The pattern in this kind's row has no {detail}, so the detail stays empty.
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

std::string ActionError::message() const { return kForms.format(kind_, Detail(detail_)); }

// The kAi row has an empty page kind, so ai_ is asked first. Only ai() sets ai_.
std::string_view ActionError::page_kind() const { return ai_ ? ai_->page_kind() : kForms[kind_].page_kind; }

}  // namespace qv::actions
