/*
 * Stores, reads and deletes generic credentials in the Windows credential store, converting text
 * between UTF-8 and UTF-16 at the boundary. Reads go through one helper whose handle wipes the
 * secret in the system's buffer before freeing it, and a write uses the same helper to carry over
 * existing attributes. Failures become a small set of reasons, with a missing entry kept apart
 * from other errors where reading and deleting are concerned.
 */
#include "platform/windows/credential_win.h"

#include <windows.h>
#include <wincred.h>

#include <memory>
#include <string>

#include "base/secret_memory.h"
#include "base/unique_handle.h"
#include "base/wide_text.h"

namespace qv::win_shell {
namespace {

using ai::Credential;
using ai::CredentialFailure;

// A field Windows may leave absent reads as empty.
std::string utf8_field(const wchar_t* text) {
  if (text == nullptr) return {};
  return to_utf8(text);
}

// Call it right after the failing call, while the thread's last error still belongs to it.
CredentialFailure failure_of_last_error() {
  return GetLastError() == ERROR_NOT_FOUND ? CredentialFailure::kNotFound : CredentialFailure::kOther;
}

// What CredReadW returned; the blob (the key) is zeroed before Windows frees it.
void wipe_and_free(CREDENTIALW* credential) {
  // The blob lies inside the block that CredFree releases, so both its pointer and its size must
  // be used before that call.
  if (credential->CredentialBlob != nullptr) {
    wipe_bytes({reinterpret_cast<std::byte*>(credential->CredentialBlob), credential->CredentialBlobSize});
  }
  CredFree(credential);
}
using CredentialPtr = UniqueHandle<CREDENTIALW, wipe_and_free>;

std::expected<CredentialPtr, CredentialFailure> read_generic(const std::wstring& target_name) {
  CREDENTIALW* found = nullptr;
  if (!CredReadW(target_name.c_str(), CRED_TYPE_GENERIC, 0, &found)) {
    return std::unexpected(failure_of_last_error());
  }
  return CredentialPtr(found);
}

}  // namespace

std::expected<void, CredentialFailure> CredentialManagerStore::open() {
  // Asked once per process; later calls reuse the answer, even if it was a failure.
  static const bool available = [] {
    // The array is indexed by credential type, so it needs one element more than the highest type
    // read.
    DWORD persist[CRED_TYPE_GENERIC + 1] = {};
    if (!CredGetSessionTypes(CRED_TYPE_GENERIC + 1, persist)) return false;
    return persist[CRED_TYPE_GENERIC] != CRED_PERSIST_NONE;
  }();
  if (!available) return std::unexpected(CredentialFailure::kUnavailable);
  return {};
}

std::expected<Credential, CredentialFailure> CredentialManagerStore::read(std::string_view target_name) {
  auto found = read_generic(to_wide(target_name));
  if (!found) return std::unexpected(found.error());
  // The reference points into memory that `found` owns, so every field is copied out before
  // returning. The copy of the secret in the result is not wiped here.
  const CREDENTIALW& credential = **found;
  Credential out{std::string(target_name), utf8_field(credential.UserName), utf8_field(credential.TargetAlias),
                 utf8_field(credential.Comment), {}};
  const auto* blob = reinterpret_cast<const std::byte*>(credential.CredentialBlob);
  if (blob != nullptr) out.blob.assign(blob, blob + credential.CredentialBlobSize);
  return out;
}

std::expected<void, CredentialFailure> CredentialManagerStore::write(const Credential& credential) {
  // These strings must live until CredWriteW returns, because the structure holds only pointers
  // into them. An empty field is passed as an empty string, not as null.
  std::wstring target_name = to_wide(credential.target_name);
  std::wstring user_name = to_wide(credential.user_name);
  std::wstring target_alias = to_wide(credential.target_alias);
  std::wstring comment = to_wide(credential.comment);

  CREDENTIALW written{};
  written.Type = CRED_TYPE_GENERIC;
  written.TargetName = target_name.data();
  written.UserName = user_name.data();
  written.TargetAlias = target_alias.data();
  written.Comment = comment.data();
  // Keeps the credential beyond this logon session and lets it roam with the user's profile.
  written.Persist = CRED_PERSIST_ENTERPRISE;
  // Windows only reads the blob; the pointer type is the API's.
  written.CredentialBlob = const_cast<LPBYTE>(reinterpret_cast<const BYTE*>(credential.blob.data()));
  written.CredentialBlobSize = static_cast<DWORD>(credential.blob.size());
  // CredWriteW replaces the whole credential: attributes another tool set
  // would be lost unless they are written back.
  auto existing = read_generic(target_name);
  // The attributes still belong to `existing`, which therefore has to outlive the write. If
  // nothing could be read, the zeroed structure passes no attributes.
  if (existing) {
    written.AttributeCount = (*existing)->AttributeCount;
    written.Attributes = (*existing)->Attributes;
  }
  if (!CredWriteW(&written, 0)) return std::unexpected(CredentialFailure::kOther);
  return {};
}

// Deleting an entry that does not exist reports kNotFound, so a caller can tell it from other
// failures.
std::expected<void, CredentialFailure> CredentialManagerStore::remove(std::string_view target_name) {
  if (!CredDeleteW(to_wide(target_name).c_str(), CRED_TYPE_GENERIC, 0)) {
    return std::unexpected(failure_of_last_error());
  }
  return {};
}

}  // namespace qv::win_shell
