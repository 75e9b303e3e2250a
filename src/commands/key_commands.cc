/*
 * Runs the page's three key commands against the credential store and the OpenAI client. The
 * presence test and the clearing go straight to the store on the caller, while a typed key passes
 * through trimming, a check and the write in that order, on the exchange. Each step returns early
 * on failure, so a later step can rely on the ones before it.
 */
#include "commands/key_commands.h"

#include <expected>
#include <string>
#include <string_view>

#include "ai/ai_error.h"
#include "ai/openai_key.h"
#include "base/secret_memory.h"
#include "base/try.h"
#include "commands/command_error.h"
#include "text/unicode_text.h"

namespace qv::commands {
namespace {

// A store that cannot be read counts as no key; openai_key_present logs why.
[[nodiscard]] std::expected<bool, PlainError> has_openai_key(ai::CredentialPort& credentials) {
  return ai::openai_key_present(credentials);
}

[[nodiscard]] std::expected<void, CommandError> test_and_save_openai_key(const CommandContext& context,
                                                                         const std::string& typed) {
  // A view into `typed`, so that string must stay alive and unchanged until the store call
  // returns.
  const std::string_view key = text::trim(typed);
  if (key.empty()) return std::unexpected(ai::AiError::empty_key());
  TRY_VOID(context.openai->check_openai_key(key));
  TRY_VOID(ai::store_openai_key(*context.credentials, key));
  return {};
}

[[nodiscard]] std::expected<void, CommandError> clear_openai_key(ai::CredentialPort& credentials) {
  TRY_VOID(ai::delete_openai_key(credentials));
  return {};
}

}  // namespace

void register_key_commands(CommandDispatcher& dispatcher, const CommandContext& context) {
  dispatcher.add("has_openai_key", Runs::kOnCaller,
                 [credentials = context.credentials] { return has_openai_key(*credentials); });
  dispatcher.add("test_and_save_openai_key", Runs::kOnExchange, std::tuple{StringArg{"key"}},
                 [context](std::string key) {
                   // Held in a local so the wipe below runs whether the check, the write or
                   // neither failed.
                   auto saved = test_and_save_openai_key(context, key);
                   // The key read from the arguments is this call's own copy.
                   wipe(key);
                   return saved;
                 });
  dispatcher.add("clear_openai_key", Runs::kOnCaller,
                 [credentials = context.credentials] { return clear_openai_key(*credentials); });
}

}  // namespace qv::commands
