#include "commands/command_error.h"

#include <gtest/gtest.h>

#include <string>

#include "clipboard/clipboard_error.h"
#include "commands/dispatcher.h"
#include "shell/panel_window.h"
#include "storage/storage_error.h"
#include "support/system_texts.h"

namespace qv::commands {
namespace {

TEST(CommandErrorTest, UnwritableObjectFallsBackToThePlainWriterError) {
  const Json failure = failure_json(CommandError{"storage", "bad byte \xff here", {}});
  ASSERT_TRUE(failure.is_string());
  EXPECT_NE(failure.get<std::string>().find("invalid UTF-8"), std::string::npos) << failure;
}

// Members in the order kind, message, then status or max only when present.
TEST(CommandErrorTest, ConversionsKeepTheComponentText) {
  struct {
    std::string_view name;
    CommandError converted;
    std::string json;
  } const cases[] = {
      {"WindowNotFound", CommandError(WindowError::not_found("main")),
       R"({"kind":"window","message":"finestra `main` non trovata"})"},
      {"WindowShell", CommandError(WindowError(ShellError{"gtk said no"})),
       R"({"kind":"window","message":"gtk said no"})"},
      {"EntryPinned", CommandError(StorageError::entry_pinned(4)),
       R"({"kind":"entryPinned","message":"clipboard entry 4 is pinned and cannot be deleted"})"},
      {"EntryNotFound", CommandError(StorageError::entry_not_found(-7)),
       R"({"kind":"storage","message":"clipboard entry -7 does not exist"})"},
      {"SnippetNotFound", CommandError(StorageError::snippet_not_found(3)),
       R"({"kind":"storage","message":"snippet 3 does not exist"})"},
      {"DatabaseFailure",
       CommandError(StorageError::database(StorageError::Kind::kDelete, {"disk I/O error", 10})),
       R"({"kind":"storage","message":"cannot delete the clipboard entry: disk I/O error"})"},
      {"ClipboardOpen",
       CommandError(ClipboardError::open(SysError(5, "OSError(5): Access is denied."))),
       R"({"kind":"clipboard","message":")" + testing_support::kCannotOpenClipboard +
           R"j(: OSError(5): Access is denied. (os error 5)"})j"},
      {"UnknownAction", CommandError(actions::ActionError::unknown_action("shout")),
       R"({"kind":"unknownAction","message":"unknown action `shout`"})"},
      {"NotApplicable", CommandError(actions::ActionError::not_applicable("format-json")),
       R"({"kind":"notApplicable","message":"action `format-json` does not apply to this content"})"},
      {"AiUnexpectedStatus",
       CommandError(actions::ActionError::ai(ai::AiError::unexpected_status(503))),
       R"j({"kind":"unexpected","message":"the OpenAI API answered with an unexpected status (503)","status":503})j"},
      {"AiWithoutStatus", CommandError(actions::ActionError::ai(ai::AiError::no_key())),
       R"({"kind":"noKey","message":"no OpenAI key is configured"})"},
      {"AiErrorItself", CommandError(ai::AiError::unexpected_status(429)),
       R"j({"kind":"unexpected","message":"the OpenAI API answered with an unexpected status (429)","status":429})j"},
      {"SnippetNameTooLong", CommandError(snippets::SnippetError::name_too_long()),
       R"({"kind":"nameTooLong","message":"the snippet name cannot be longer than 80 characters","max":80})"},
      {"SnippetMissingValue", CommandError(snippets::SnippetError::missing_value()),
       R"({"kind":"missingValue","message":"every template variable needs a value"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_json(c.converted).dump(), c.json);
  }
}

}  // namespace
}  // namespace qv::commands
