/*
 * Keeps credentials in a map keyed by target name and answers the port's operations from it, under
 * one mutex. Each port operation first passes through take_call, which counts it and hands out a
 * queued failure; read, write and remove touch the map only if none came back. put and stored go
 * straight to the map, so a test can set up and inspect credentials without changing the counts or
 * using up a failure.
 */
#include "fakes/fake_credential_store.h"

namespace qv::ai {

void FakeCredentialStore::set_unavailable() {
  std::lock_guard lock(mutex_);
  unavailable_ = true;
}

void FakeCredentialStore::fail_next(Call call, CredentialFailure failure, int times) {
  std::lock_guard lock(mutex_);
  failures_[call] = {failure, times};
}

void FakeCredentialStore::put(Credential credential) {
  std::lock_guard lock(mutex_);
  // The name is copied before the credential is moved, so the map key and the stored credential
  // both keep it.
  std::string target = credential.target_name;
  credentials_.insert_or_assign(std::move(target), std::move(credential));
}

std::optional<Credential> FakeCredentialStore::stored(std::string_view target_name) const {
  std::lock_guard lock(mutex_);
  const auto found = credentials_.find(target_name);
  if (found == credentials_.end()) return std::nullopt;
  return found->second;
}

int FakeCredentialStore::calls(Call call) const {
  std::lock_guard lock(mutex_);
  const auto found = calls_.find(call);
  return found == calls_.end() ? 0 : found->second;
}

// The caller must hold mutex_. With times = 2 the first call leaves 1, the second reaches 0 and
// erases the entry, and the third finds nothing queued.
std::optional<CredentialFailure> FakeCredentialStore::take_call(Call call) {
  ++calls_[call];
  const auto queued = failures_.find(call);
  if (queued == failures_.end()) return std::nullopt;
  const CredentialFailure failure = queued->second.first;
  if (--queued->second.second <= 0) failures_.erase(queued);
  return failure;
}

std::expected<void, CredentialFailure> FakeCredentialStore::open() {
  std::lock_guard lock(mutex_);
  // Taken before unavailable_ is looked at, so opening an unavailable store still counts and still
  // uses up a queued failure, though kUnavailable is what it returns.
  const auto failure = take_call(Call::kOpen);
  if (unavailable_) return std::unexpected(CredentialFailure::kUnavailable);
  if (failure) return std::unexpected(*failure);
  return {};
}

std::expected<Credential, CredentialFailure> FakeCredentialStore::read(std::string_view target_name) {
  std::lock_guard lock(mutex_);
  if (const auto failure = take_call(Call::kRead)) return std::unexpected(*failure);
  const auto found = credentials_.find(target_name);
  if (found == credentials_.end()) return std::unexpected(CredentialFailure::kNotFound);
  return found->second;
}

std::expected<void, CredentialFailure> FakeCredentialStore::write(const Credential& credential) {
  std::lock_guard lock(mutex_);
  if (const auto failure = take_call(Call::kWrite)) return std::unexpected(*failure);
  credentials_.insert_or_assign(credential.target_name, credential);
  return {};
}

std::expected<void, CredentialFailure> FakeCredentialStore::remove(std::string_view target_name) {
  std::lock_guard lock(mutex_);
  if (const auto failure = take_call(Call::kRemove)) return std::unexpected(*failure);
  const auto found = credentials_.find(target_name);
  if (found == credentials_.end()) return std::unexpected(CredentialFailure::kNotFound);
  credentials_.erase(found);
  return {};
}

}  // namespace qv::ai
