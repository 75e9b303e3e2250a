// File: ai/openai.h
//
// The OpenAI client: the chat request of the AI actions and the key check, each
// one HTTPS exchange through an HttpPort, with the records of the chat body and
// answer and the mapping of every outcome to an AiError.
//
// Example:
//   CurlHttp http;
//   OpenAiClient openai(http);                   // https://api.openai.com
//   auto text = openai.request_chat_completion(key, build_system_prompt(kind, language), entry_text);
//   auto checked = openai.check_openai_key(key); // GET /v1/models
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_error.h"
#include "ai/http_port.h"

namespace qv::ai {

inline constexpr std::string_view kOpenAiBaseUrl = "https://api.openai.com";
inline constexpr std::string_view kChatModel = "gpt-5.6-luna";
// An answer body above this size is not read.
inline constexpr std::size_t kMaxAnswerBytes = 16u << 20;

// Where the client sends its requests and how long each may take.
struct OpenAiService {
  std::string base_url{kOpenAiBaseUrl};  // only an https address is used
  std::chrono::milliseconds chat_timeout{30'000};
  std::chrono::milliseconds key_check_timeout{10'000};
  // Every exchange in flight gives up when a stop is requested here.
  std::stop_token stop = {};
};

// The base address from QUORVIK_OPENAI_BASE_URL and a CA bundle from
// QUORVIK_OPENAI_CA_BUNDLE, for tests that point the program at a loopback
// server. An unset or empty variable keeps the default; a base address that is
// not https is kept too, and every request then fails without sending anything.
struct OpenAiEnvironment {
  OpenAiService service;
  std::optional<std::string> ca_bundle;
};
OpenAiEnvironment openai_environment(const char* base_url, const char* ca_bundle);

struct ChatMessage {
  std::string role;
  std::string content;
};

struct ChatRequest {
  std::string model;
  std::vector<ChatMessage> messages;
};

// Compact JSON: {"model":...,"messages":[{"role":...,"content":...},...]}.
std::string chat_request_json(const ChatRequest& request);

struct ResponseMessage {
  std::optional<std::string> content;  // null and absent both mean none
};
struct Choice {
  ResponseMessage message;
};
struct ChatResponse {
  std::vector<Choice> choices;
};

// Decodes an answer body strictly: "choices" and each choice's "message" are
// required, "content" is a string, null or absent; a member the records name
// that appears twice, or has the wrong JSON type, fails the whole answer.
// Members they do not name are skipped at every level.
[[nodiscard]] std::optional<ChatResponse> decode_chat_response(std::string_view body);

// The first choice's content, trimmed; NoCompletion when there is no choice, no
// content, or only white space. Later choices are never looked at.
[[nodiscard]] AiResult<std::string> first_choice_text(const ChatResponse& response);

// What an exchange that left no answer stands for: Offline for a time-out or no
// connection, InvalidKey for a request that could not be written (a key a header
// cannot carry), RequestFailed for the rest.
[[nodiscard]] AiError ai_error_from_request(HttpFailure failure);

class OpenAiClient {
 public:
  // `http` must outlive the client.
  explicit OpenAiClient(HttpPort& http, OpenAiService service = {});
  // Keeps `http` alive for as long as the client.
  explicit OpenAiClient(std::shared_ptr<HttpPort> http, OpenAiService service = {});

  // POST /v1/chat/completions with the prompt as the system message and the
  // text, unchanged, as the user message; the first answer's text, trimmed.
  [[nodiscard]] AiResult<std::string> request_chat_completion(std::string_view key, std::string_view system_prompt,
                                                              std::string_view user_text) const;

  // GET /v1/models: nothing for a 2xx answer, InvalidKey for 401 or 403,
  // UnexpectedStatus for any other. The body is never read.
  [[nodiscard]] AiResult<void> check_openai_key(std::string_view key) const;

 private:
  // The request with its Authorization header, or the failure that leaves
  // nothing sent: a base address that is not https, a key a header cannot carry.
  [[nodiscard]] std::expected<HttpRequest, HttpFailure> authorised_request(HttpMethod method, std::string_view path,
                                                                          std::string_view key) const;

  std::shared_ptr<HttpPort> owned_http_;
  HttpPort& http_;
  OpenAiService service_;
};

}  // namespace qv::ai
