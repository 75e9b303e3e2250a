#include "ai/openai_key.h"

#include <optional>
#include <span>
#include <vector>

#include "base/secret_memory.h"
#include "base/utf.h"

namespace qv::ai {
namespace {

// The key as UTF-16LE bytes; nullopt for text that is not valid UTF-8 or needs
// more than kMaxKeyUnits units.
std::optional<std::vector<std::byte>> encode_key(std::string_view key) {
  // Checked before anything is written, so a refused key leaves no partial copy.
  if (!is_valid_utf8(key) || utf16_length(key) > kMaxKeyUnits) return std::nullopt;
  std::vector<std::byte> bytes;
  // Room for the longest key, so the buffer never moves and leaves a copy behind.
  bytes.reserve(2 * kMaxKeyUnits);
  for_each_utf16_unit(key, [&](char16_t unit) {
    bytes.push_back(static_cast<std::byte>(unit & 0xFF));
    bytes.push_back(static_cast<std::byte>(unit >> 8));
  });
  return bytes;
}

// The blob as UTF-8; nullopt for an odd number of bytes or an unpaired surrogate.
std::optional<std::string> decode_key(std::span<const std::byte> blob) {
  if (blob.size() % 2 != 0) return std::nullopt;
  auto unit_at = [&](std::size_t i) {
    return static_cast<char16_t>(std::to_integer<unsigned>(blob[2 * i]) |
                                 (std::to_integer<unsigned>(blob[2 * i + 1]) << 8));
  };
  const std::size_t count = blob.size() / 2;
  if (valid_utf16_prefix(count, unit_at) != count) return std::nullopt;
  // Measured before it is written: one allocation of the right size, no copy left behind.
  return utf16_to_utf8(count, unit_at);
}

}  // namespace

bool openai_key_present(CredentialPort& store, LogFile& log) {
  if (!store.open()) {
    log.log_notice(AppNotice::credential_store_unavailable());
    return false;
  }
  auto credential = store.read(kKeyTargetName);
  if (credential) {
    wipe(credential->blob);
    return true;
  }
  if (credential.error() != CredentialFailure::kNotFound) log.log_notice(AppNotice::credential_read_failed());
  return false;
}

AiResult<std::string> read_openai_key(CredentialPort& store) {
  if (!store.open()) return std::unexpected(AiError::key_store());
  auto credential = store.read(kKeyTargetName);
  if (!credential) {
    if (credential.error() == CredentialFailure::kNotFound) return std::unexpected(AiError::no_key());
    return std::unexpected(AiError::key_store());
  }
  auto key = decode_key(credential->blob);
  wipe(credential->blob);
  if (!key) return std::unexpected(AiError::key_store());
  return std::move(*key);
}

AiResult<void> store_openai_key(CredentialPort& store, std::string_view key) {
  if (!store.open()) return std::unexpected(AiError::key_store());
  auto blob = encode_key(key);
  if (!blob) return std::unexpected(AiError::key_store());

  Credential credential{std::string(kKeyTargetName), std::string(kKeyUserName), {}, {}, {}};
  // What another tool gave the credential stays; a credential that cannot be
  // read is simply written afresh.
  if (auto existing = store.read(kKeyTargetName)) {
    wipe(existing->blob);
    credential.user_name = std::move(existing->user_name);
    credential.target_alias = std::move(existing->target_alias);
    credential.comment = std::move(existing->comment);
  }
  credential.blob = std::move(*blob);
  const auto written = store.write(credential);
  wipe(credential.blob);
  if (!written) return std::unexpected(AiError::key_store());
  return {};
}

AiResult<void> delete_openai_key(CredentialPort& store) {
  if (!store.open()) return std::unexpected(AiError::key_store());
  const auto removed = store.remove(kKeyTargetName);
  if (!removed && removed.error() != CredentialFailure::kNotFound) return std::unexpected(AiError::key_store());
  return {};
}

}  // namespace qv::ai
