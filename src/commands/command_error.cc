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

CommandError command_error_from_storage(const StorageError& error) {
  const bool pinned = error.kind() == StorageError::Kind::kEntryPinned;
  return {pinned ? "entryPinned" : "storage", error.message(), {}};
}

CommandError command_error_from_clipboard(const ClipboardError& error) {
  return {"clipboard", error.message(), {}};
}

CommandError command_error_from_window(const WindowError& error) {
  return {"window", error.message(), {}};
}

CommandError command_error_from_action(const actions::ActionError& error) {
  CommandError converted{std::string(error.command_kind()), error.message(), {}};
  if (const auto& ai = error.ai_failure(); ai && ai->status) {
    converted.detail = CommandError::Status{*ai->status};
  }
  return converted;
}

CommandError command_error_from_snippet(const snippets::SnippetError& error) {
  CommandError converted{std::string(error.command_kind()), error.message(), {}};
  if (error.kind == snippets::SnippetErrorKind::kNameTooLong) {
    converted.detail = CommandError::Max{error.max};
  }
  return converted;
}

}  // namespace qv::commands
