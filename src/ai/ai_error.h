// File: ai/ai_error.h
//
// AiError: the failure of every AI and key operation. Eight variants, each with
// the kind the page receives and a fixed English text; only UnexpectedStatus
// carries data, the HTTP status.
//
// Example:
//   AiError error = AiError::unexpected_status(429);
//   error.message();    // "the OpenAI API answered with an unexpected status (429)"
//   error.page_kind();  // "unexpected"
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qv::ai {

class AiError {
 public:
  // In this order.
  enum class Kind : std::uint8_t {
    kEmptyKey,
    kInvalidKey,
    kOffline,
    kUnexpectedStatus,
    kRequestFailed,
    kNoKey,
    kNoCompletion,
    kKeyStore,
  };

  static AiError empty_key() { return AiError(Kind::kEmptyKey); }
  static AiError invalid_key() { return AiError(Kind::kInvalidKey); }
  static AiError offline() { return AiError(Kind::kOffline); }
  static AiError unexpected_status(std::uint16_t status) { return AiError(Kind::kUnexpectedStatus, status); }
  static AiError request_failed() { return AiError(Kind::kRequestFailed); }
  static AiError no_key() { return AiError(Kind::kNoKey); }
  static AiError no_completion() { return AiError(Kind::kNoCompletion); }
  static AiError key_store() { return AiError(Kind::kKeyStore); }

  Kind kind() const { return kind_; }
  // The HTTP status; present for kUnexpectedStatus only.
  std::optional<std::uint16_t> status() const {
    return kind_ == Kind::kUnexpectedStatus ? std::optional(status_) : std::nullopt;
  }

  // "emptyKey", "invalidKey", "offline", "unexpected", "requestFailed", "noKey",
  // "noCompletion" or "keyStore".
  std::string_view page_kind() const;
  // The fixed text, with the status filled in for kUnexpectedStatus.
  std::string message() const;

  friend bool operator==(const AiError&, const AiError&) = default;

 private:
  explicit AiError(Kind kind, std::uint16_t status = 0) : kind_(kind), status_(status) {}

  Kind kind_;
  // A plain number rather than an optional: copies of an error are then fully
  // initialised, which g++ 12's uninitialised-use check can see at -O2.
  std::uint16_t status_;
};

// {"kind": ..., "message": ...} and, for an unexpected status only, "status".
void to_json(Json& json, const AiError& error);

template <typename T>
using AiResult = std::expected<T, AiError>;

}  // namespace qv::ai
