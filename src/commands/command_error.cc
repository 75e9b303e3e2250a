/*
 * Shapes a component's failure into the object the page receives. The converting constructor in
 * the header picks a detail_of overload by error type, and to_json writes the member that detail
 * calls for.
 */
#include "commands/command_error.h"

namespace qv::commands {

Json CommandError::to_json() const {
  Json object = Json::object();
  object["kind"] = kind;
  object["message"] = message;
  if (const auto* status = std::get_if<Status>(&detail)) {
    object["status"] = status->value;
  } else if (const auto* max = std::get_if<Max>(&detail)) {
    object["max"] = max->value;
  }
  return object;
}

CommandError::Detail CommandError::detail_of(const ai::AiError& error) {
  // No HTTP status is 0. (Kept flat: GCC 12 sees the variant as maybe unset otherwise.)
  const std::uint16_t status = error.status().value_or(0);
  // An error without a status becomes 0 here and so carries no detail; 429 becomes Status{429}.
  return status != 0 ? Detail{Status{status}} : Detail{};
}

CommandError::Detail CommandError::detail_of(const actions::ActionError& error) {
  if (const auto& ai = error.ai_error()) return detail_of(*ai);
  return {};
}

CommandError::Detail CommandError::detail_of(const snippets::SnippetError& error) {
  // The limit is attached for this kind only.
  if (error.kind() == snippets::SnippetError::Kind::kNameTooLong) return Max{error.max()};
  return {};
}

}  // namespace qv::commands
