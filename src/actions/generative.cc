/*
 * Answers a generative action with one chat completion, looking for the key first and turning each
 * failure on the way into an Ai error.
 */
#include "actions/generative.h"

#include "ai/openai_key.h"
#include "ai/prompts.h"
#include "base/secret_memory.h"

namespace qv::actions {

ActionResult run_generative_action(const ActionDefinition& row, std::string_view text, TranslationLanguage language,
                                   bool key_present, ai::CredentialPort& credentials,
                                   const ai::OpenAiClient& openai) {
  if (!key_present) return std::unexpected(ActionError::ai(ai::AiError::no_key()));
  const std::string prompt = ai::build_system_prompt(row.generative_kind, language);
  auto key = ai::read_openai_key(credentials);
  if (!key) return std::unexpected(ActionError::ai(key.error()));
  auto answer = openai.request_chat_completion(*key, prompt, text);
  // The key is wiped before the answer is checked, so that success and failure both clear it.
  wipe(*key);
  if (!answer) return std::unexpected(ActionError::ai(answer.error()));
  return std::move(*answer);
}

}  // namespace qv::actions
