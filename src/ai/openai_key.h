// File: ai/openai_key.h
//
// The user's OpenAI key in the system's credential store: one generic
// credential under the target name "openai-api-key.Quorvik" whose blob is the
// key as UTF-16 little-endian units, without a terminating zero. The key never
// goes into the database, the settings or the log.
//
// Example:
//   if (openai_key_present(store)) {            // logs why when the store fails
//     auto key = read_openai_key(store);        // NoKey or KeyStore
//   }
//   store_openai_key(store, "sk-...");          // KeyStore when it cannot be written
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ai/ai_error.h"
#include "ai/credential_port.h"
#include "log/log.h"

namespace qv::ai {

inline constexpr std::string_view kKeyService = "Quorvik";
inline constexpr std::string_view kKeyUserName = "openai-api-key";
// The user name, a full stop and the service.
inline constexpr std::string_view kKeyTargetName = "openai-api-key.Quorvik";
// UTF-16 code units the blob may hold.
inline constexpr std::size_t kMaxKeyUnits = 1280;

// Whether a credential is stored under the target name; its blob is not
// decoded. A store that cannot be reached or read counts as no key and logs the
// notice that says which (never the failure's own text); not found is silent.
[[nodiscard]] bool openai_key_present(CredentialPort& store, LogFile& log = process_log());

// The stored key, decoded strictly: NoKey when none is stored, KeyStore when the
// store fails or the blob is not UTF-16 (odd length, unpaired surrogate).
[[nodiscard]] AiResult<std::string> read_openai_key(CredentialPort& store);

// Writes the key, keeping the user name, alias and comment of a credential
// already there. KeyStore, and nothing written, for a key over kMaxKeyUnits
// units or a store that fails.
[[nodiscard]] AiResult<void> store_openai_key(CredentialPort& store, std::string_view key);

// Deletes the credential; one that is not there counts as deleted.
[[nodiscard]] AiResult<void> delete_openai_key(CredentialPort& store);

}  // namespace qv::ai
