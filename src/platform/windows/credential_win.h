// File: platform/windows/credential_win.h
//
// The credential port over Windows Credential Manager: each credential is one
// generic credential of the current user (CRED_TYPE_GENERIC, persisted for the
// user's roaming profile) under its target name. The blob is the credential's
// own blob, byte for byte; the user name, alias and comment are its UserName,
// TargetAlias and Comment. A write over an existing credential keeps whatever
// attributes another tool gave it.
//
// open() asks once per process which persistence the logon session allows for
// generic credentials; a session without a credential set (a service or network
// logon) makes the store unavailable for the rest of the process.
//
// Example:
//   CredentialManagerStore store;
//   if (store.open()) auto key = read_openai_key(store);
#pragma once

#include "ai/credential_port.h"

namespace qv::win_shell {

class CredentialManagerStore final : public ai::CredentialPort {
 public:
  // ai::CredentialPort overrides:
  std::expected<void, ai::CredentialFailure> open() override;
  std::expected<ai::Credential, ai::CredentialFailure> read(std::string_view target_name) override;
  std::expected<void, ai::CredentialFailure> write(const ai::Credential& credential) override;
  std::expected<void, ai::CredentialFailure> remove(std::string_view target_name) override;
};

}  // namespace qv::win_shell
