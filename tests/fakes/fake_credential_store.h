// File: fakes/fake_credential_store.h
//
// An in-memory CredentialPort with every outcome the system's store can give:
// unavailable from the start, not found, and a failure of any single call.
// Credentials are kept byte for byte, so a test can put one there as another
// tool would (an odd-length blob, an unpaired surrogate, a comment of its own).
//
// Example:
//   FakeCredentialStore store;
//   store.put({"openai-api-key.Quorvik", "someone", "", "set by hand", blob});
//   store.fail_next(FakeCredentialStore::Call::kRead, CredentialFailure::kOther);
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ai/credential_port.h"

namespace qv::ai {

class FakeCredentialStore final : public CredentialPort {
 public:
  enum class Call : std::uint8_t { kOpen, kRead, kWrite, kRemove };

  // The store cannot be reached: every open() fails.
  void set_unavailable();
  // The next `times` calls of `call` fail with `failure`.
  void fail_next(Call call, CredentialFailure failure, int times = 1);
  // Writes a credential as another program would.
  void put(Credential credential);
  std::optional<Credential> stored(std::string_view target_name) const;
  int calls(Call call) const;

  // CredentialPort overrides:
  std::expected<void, CredentialFailure> open() override;
  std::expected<Credential, CredentialFailure> read(std::string_view target_name) override;
  std::expected<void, CredentialFailure> write(const Credential& credential) override;
  std::expected<void, CredentialFailure> remove(std::string_view target_name) override;

 private:
  // Counts the call; the failure queued for it, if any.
  std::optional<CredentialFailure> take_call(Call call);

  mutable std::mutex mutex_;
  bool unavailable_ = false;
  std::map<std::string, Credential, std::less<>> credentials_;
  std::map<Call, std::pair<CredentialFailure, int>> failures_;
  std::map<Call, int> calls_;
};

}  // namespace qv::ai
