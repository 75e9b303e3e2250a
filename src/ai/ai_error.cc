#include "ai/ai_error.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>

namespace qv::ai {
namespace {

struct KindRow {
  std::string_view page_kind;
  fmt::format_string<std::uint16_t> text;  // {} is the HTTP status; checked by fmt when the table is built
};

// By Kind. The KeyStore text speaks of storing; it also stands for a key that
// could not be read or deleted.
constexpr std::array<KindRow, 8> kKinds{{
    {"emptyKey", "the API key is empty"},
    {"invalidKey", "the API key is not valid"},
    {"offline", "the OpenAI API could not be reached: check the network connection"},
    {"unexpected", "the OpenAI API answered with an unexpected status ({})"},
    {"requestFailed", "the request to the OpenAI API failed"},
    {"noKey", "no OpenAI key is configured"},
    {"noCompletion", "the OpenAI API did not return any usable text"},
    {"keyStore", "the key could not be stored in Windows Credential Manager"},
}};

const KindRow& row(AiError::Kind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

}  // namespace

std::string_view AiError::page_kind() const { return row(kind_).page_kind; }

std::string AiError::message() const {
  return fmt::vformat(row(kind_).text, fmt::make_format_args(status_));
}

void to_json(Json& json, const AiError& error) {
  json = Json::object();
  json["kind"] = error.page_kind();
  json["message"] = error.message();
  if (error.status()) json["status"] = *error.status();
}

}  // namespace qv::ai
