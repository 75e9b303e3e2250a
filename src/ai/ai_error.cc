#include "ai/ai_error.h"

#include <fmt/format.h>

#include <cstdint>

#include "base/error_form.h"
#include "base/system_words.h"

namespace qv::ai {
namespace {

using Kind = AiError::Kind;
using namespace fmt::literals;
using Status = decltype("status"_a = std::uint16_t());         // the HTTP status
using KeyStore = decltype("key_store"_a = std::string_view());  // the system's key store, as its name reads

// The KeyStore text speaks of storing; it also stands for a key that could not
// be read or deleted.
constexpr ErrorForms<Kind::kKeyStore, Status, KeyStore> kForms{{{
    {Kind::kEmptyKey, "EmptyKey", "emptyKey", "the API key is empty"},
    {Kind::kInvalidKey, "InvalidKey", "invalidKey", "the API key is not valid"},
    {Kind::kOffline, "Offline", "offline", "the OpenAI API could not be reached: check the network connection"},
    {Kind::kUnexpectedStatus, "UnexpectedStatus", "unexpected",
     "the OpenAI API answered with an unexpected status ({status})"},
    {Kind::kRequestFailed, "RequestFailed", "requestFailed", "the request to the OpenAI API failed"},
    {Kind::kNoKey, "NoKey", "noKey", "no OpenAI key is configured"},
    {Kind::kNoCompletion, "NoCompletion", "noCompletion", "the OpenAI API did not return any usable text"},
    {Kind::kKeyStore, "KeyStore", "keyStore", "the key could not be stored in {key_store}"},
}}};

}  // namespace

std::string_view AiError::page_kind() const { return kForms[kind_].page_kind; }

std::string AiError::message() const {
  return kForms.format(kind_, Status(status_), KeyStore(system_words().key_store));
}

void to_json(Json& json, const AiError& error) {
  json = Json::object();
  json["kind"] = error.page_kind();
  json["message"] = error.message();
  if (error.status()) json["status"] = *error.status();
}

}  // namespace qv::ai
