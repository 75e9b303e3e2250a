// File: ai/credential_port.h
//
// The system's store of generic credentials, shaped like the Windows
// credential calls: one credential per target name, with a user name, an alias,
// a comment and a blob of bytes. The Windows adapter maps it one to one; the
// Linux adapter keeps each credential as one Secret Service item.
//
// Example:
//   if (!store.open()) ...                                   // unavailable
//   auto credential = store.read("openai-api-key.Quorvik");  // kNotFound, kOther
//   store.write(Credential{"openai-api-key.Quorvik", "openai-api-key", "", "", blob});
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace qv::ai {

enum class CredentialFailure : std::uint8_t {
  kUnavailable,  // the store cannot be reached
  kNotFound,     // no credential with that target name
  kOther,        // any other failure of the store
};

struct Credential {
  std::string target_name;
  std::string user_name;
  std::string target_alias;
  std::string comment;
  std::vector<std::byte> blob;  // stored and returned byte for byte

  friend bool operator==(const Credential&, const Credential&) = default;
};

class CredentialPort {
 public:
  virtual ~CredentialPort() = default;
  // Sets the store up on the first call; that outcome holds for every later call.
  [[nodiscard]] virtual std::expected<void, CredentialFailure> open() = 0;
  [[nodiscard]] virtual std::expected<Credential, CredentialFailure> read(std::string_view target_name) = 0;
  // Creates the credential, or replaces every field of the one with its target name.
  [[nodiscard]] virtual std::expected<void, CredentialFailure> write(const Credential& credential) = 0;
  [[nodiscard]] virtual std::expected<void, CredentialFailure> remove(std::string_view target_name) = 0;
};

}  // namespace qv::ai
