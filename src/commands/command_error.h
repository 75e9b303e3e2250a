// File: commands/command_error.h
//
// CommandError: the structured failure most commands answer the page with.
// Its JSON form is {"kind", "message"} followed by "status" or "max" only when
// the error carries that detail; an absent detail writes no member at all.
// Every component error (StorageError, ClipboardError, WindowError,
// ActionError, SnippetError) converts to it, so a command body is a list of
// TRY steps. PlainError is the same for the commands that answer a plain
// message.
//
// Example:
//   std::expected<void, CommandError> delete_entry(Storage& storage, std::int64_t id) {
//     TRY_VOID(remove_entry(storage, id));   // a StorageError becomes {"kind":"storage", ...}
//     return {};
//   }
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "actions/action_error.h"
#include "ai/ai_error.h"
#include "base/json.h"
#include "snippets/template.h"

namespace qv::commands {

// An error a component raises that can reach the page: the kind the page
// receives and the error's own text.
template <typename E>
concept PageError = requires(const E& error) {
  { error.page_kind() } -> std::convertible_to<std::string_view>;
  { error.message() } -> std::convertible_to<std::string>;
};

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

  CommandError(std::string page_kind, std::string text, Detail extra = {})
      : kind(std::move(page_kind)), message(std::move(text)), detail(std::move(extra)) {}
  // Implicit, so a component error passes up through TRY as the page's failure:
  // its page kind, its own text, and the detail it carries.
  template <PageError E>
  CommandError(const E& error)  // NOLINT(google-explicit-constructor)
      : CommandError(std::string(error.page_kind()), error.message(), detail_of(error)) {}

  std::string kind;     // one of the fixed kinds, e.g. "storage", "entryPinned"
  std::string message;  // the text of the component error it was made from
  Detail detail;

  [[nodiscard]] Json to_json() const;

  friend bool operator==(const CommandError&, const CommandError&) = default;

 private:
  static Detail detail_of(const auto& /*error*/) { return {}; }
  // An AI failure's unexpected HTTP status, bare or inside an action.
  static Detail detail_of(const ai::AiError& error);
  static Detail detail_of(const actions::ActionError& error);
  // The name length limit of nameTooLong.
  static Detail detail_of(const snippets::SnippetError& error);
};

// The failure of the commands that answer a plain message: a component
// error's own text, or a text of the command's own.
struct PlainError {
  PlainError(std::string text) : message(std::move(text)) {}  // NOLINT(google-explicit-constructor)
  template <PageError E>
  PlainError(const E& error) : message(error.message()) {}  // NOLINT(google-explicit-constructor)

  std::string message;
};

}  // namespace qv::commands
