// File: actions/generative.h
//
// The run path of the three AI rows of the registry: build the row's system
// prompt, read the stored key and ask the OpenAI API. Every failure is the
// ActionError Ai wrapping the AiError, so the page sees the AI error's kind.
//
// Example:
//   auto row = TRY(lookup_action("translate-preferred"));
//   auto text = run_generative_action(*row, entry_text, TranslationLanguage::kDe,
//                                     key_present, credentials, openai);
#pragma once

#include <string_view>

#include "actions/action_error.h"
#include "actions/registry.h"
#include "ai/ai_error.h"
#include "ai/credential_port.h"
#include "ai/openai.h"
#include "base/settings_values.h"

namespace qv::actions {

// Runs a generative row on `text` (sent unchanged). `key_present` is what
// openai_key_present answered earlier in the same request: without a key no
// request is made (NoKey). A key that has gone since then is NoKey too.
[[nodiscard]] ActionResult run_generative_action(const ActionDefinition& row, std::string_view text,
                                                 TranslationLanguage language, bool key_present,
                                                 ai::CredentialPort& credentials, const ai::OpenAiClient& openai);

}  // namespace qv::actions
