// File: platform/linux/credential_secret.h
//
// The credential port over the Secret Service (libsecret): each credential is
// one item of the session's keyring, found by its "target" attribute. The blob
// is the item's secret, byte for byte; the user name, alias and comment are the
// attributes "user_name", "target_alias" and "comment", so another tool can
// read and set them, and a write keeps whatever other attributes the item has.
//
// The connection to the service is made once per process, by the first open();
// that outcome holds for the rest of the process. Nothing here ever asks the
// user to unlock the keyring: a locked keyring or item is a failure.
//
// Example:
//   SecretServiceCredentials store;
//   if (store.open()) auto key = read_openai_key(store);
#pragma once

#include "ai/credential_port.h"

namespace qv::linux_shell {

class SecretServiceCredentials final : public ai::CredentialPort {
 public:
  // ai::CredentialPort overrides:
  std::expected<void, ai::CredentialFailure> open() override;
  std::expected<ai::Credential, ai::CredentialFailure> read(std::string_view target_name) override;
  std::expected<void, ai::CredentialFailure> write(const ai::Credential& credential) override;
  std::expected<void, ai::CredentialFailure> remove(std::string_view target_name) override;
};

}  // namespace qv::linux_shell
