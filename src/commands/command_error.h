// File: commands/command_error.h
//
// CommandError: the structured failure most commands answer the page with.
// Its JSON form is {"kind", "message"} followed by "status" or "max" only when
// the error carries that detail; an absent detail writes no member at all.
//
// Example:
//   CommandError error{"storage", "clipboard entry 7 does not exist", {}};
//   error.to_json();  // {"kind":"storage","message":"clipboard entry 7 does not exist"}
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "actions/action_error.h"
#include "base/json.h"
#include "clipboard/clipboard_error.h"
#include "shell/panel_window.h"
#include "snippets/template.h"
#include "storage/storage_error.h"

namespace qv::commands {

struct CommandError {
  // The HTTP status of an unexpected AI answer.
  struct Status {
    std::uint16_t value;
    friend bool operator==(const Status&, const Status&) = default;
  };
  // The limit a value went over (the snippet name's length).
  struct Max {
    std::uint64_t value;
    friend bool operator==(const Max&, const Max&) = default;
  };
  using Detail = std::variant<std::monostate, Status, Max>;

  std::string kind;     // one of the fixed kinds, e.g. "storage", "entryPinned"
  std::string message;  // the text of the component error it was made from
  Detail detail;

  Json to_json() const;

  friend bool operator==(const CommandError&, const CommandError&) = default;
};

// The conversions from the component errors; the message is always the
// component error's own text.
CommandError command_error_from_storage(const StorageError& error);  // "entryPinned" or "storage"
CommandError command_error_from_clipboard(const ClipboardError& error);  // "clipboard"
CommandError command_error_from_window(const WindowError& error);  // "window"
// The action's kind ("unknownAction", ...), or for an AI failure the AI
// error's kind with the HTTP status of an unexpected answer.
CommandError command_error_from_action(const actions::ActionError& error);
// The snippet error's kind; nameTooLong carries the limit as "max".
CommandError command_error_from_snippet(const snippets::SnippetError& error);

}  // namespace qv::commands
