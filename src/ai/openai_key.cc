#include "ai/openai_key.h"

#include <optional>
#include <span>
#include <vector>

#include "text/unicode_text.h"
#include "ai/secret_memory.h"

namespace qv::ai {
namespace {

void append_unit(std::vector<std::byte>& bytes, char32_t unit) {
  bytes.push_back(static_cast<std::byte>(unit & 0xFF));
  bytes.push_back(static_cast<std::byte>((unit >> 8) & 0xFF));
}

// The key as UTF-16LE bytes; nullopt for text that is not valid UTF-8 or needs
// more than kMaxKeyUnits units.
std::optional<std::vector<std::byte>> encode_key(std::string_view key) {
  std::vector<std::byte> bytes;
  // Room for the longest key, so the buffer never moves and leaves a copy behind.
  bytes.reserve(2 * kMaxKeyUnits);
  for (std::size_t pos = 0; pos < key.size();) {
    const char32_t c = text::decode_utf8(key, pos);
    const std::size_t units = c >= 0x10000 ? 2 : 1;
    if (c == text::kInvalidCodePoint || bytes.size() / 2 + units > kMaxKeyUnits) {
      wipe(bytes);
      return std::nullopt;
    }
    if (units == 1) {
      append_unit(bytes, c);
    } else {
      append_unit(bytes, 0xD800 + ((c - 0x10000) >> 10));
      append_unit(bytes, 0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return bytes;
}

// The blob as UTF-8; nullopt for an odd number of bytes or an unpaired surrogate.
std::optional<std::string> decode_key(std::span<const std::byte> blob) {
  if (blob.size() % 2 != 0) return std::nullopt;
  auto unit_at = [&](std::size_t i) {
    return static_cast<char32_t>(std::to_integer<unsigned>(blob[2 * i]) |
                                 (std::to_integer<unsigned>(blob[2 * i + 1]) << 8));
  };
  const std::size_t count = blob.size() / 2;
  std::string key;
  key.reserve(count * 3);
  auto refuse = [&key]() -> std::optional<std::string> {
    wipe(key);
    return std::nullopt;
  };
  for (std::size_t i = 0; i < count; ++i) {
    char32_t c = unit_at(i);
    if (c >= 0xDC00 && c <= 0xDFFF) return refuse();
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == count) return refuse();
      const char32_t low = unit_at(++i);
      if (low < 0xDC00 || low > 0xDFFF) return refuse();
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
    text::append_utf8(key, c);
  }
  return key;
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
