// File: ai/http_port.h
//
// One HTTPS exchange as the OpenAI client needs it, behind a port so the client
// runs against libcurl in the program and against an in-memory fake in tests.
// Every exchange builds its own connection and drops it afterwards; nothing is
// reused between requests. Redirects are never followed.
//
// Example:
//   HttpRequest request{HttpMethod::kGet, base + "/v1/models", {{"Authorization", bearer}}};
//   request.total_timeout = std::chrono::seconds(10);
//   auto answer = http.exchange(request);   // HttpAnswer{401} or HttpFailure::kTimedOut, ...
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace qv::ai {

enum class HttpMethod : std::uint8_t { kGet, kPost };

struct HttpHeader {
  std::string name;
  std::string value;
};

// Whether the caller wants the body of a 2xx answer. Any other answer is dropped
// as soon as its status is known.
enum class ReadBody : std::uint8_t { kNever, kOn2xx };

struct HttpRequest {
  HttpMethod method = HttpMethod::kGet;
  std::string url;  // https only
  // Beside Accept "*/*", which every request carries. No User-Agent is sent.
  std::vector<HttpHeader> headers;
  std::string body;  // sent with kPost
  // From the start of connecting until the body has been read.
  std::chrono::milliseconds total_timeout{30'000};
  ReadBody read_body = ReadBody::kNever;
  // A longer 2xx body is not read: the exchange stops and the body counts as
  // unreadable.
  std::size_t max_body_bytes = 16u << 20;
  // A stop request ends the exchange at once with kStopped (the program is
  // ending and nobody waits for the answer).
  std::stop_token stop;
};

// Why an exchange left no answer.
enum class HttpFailure : std::uint8_t {
  kClientNotBuilt,  // nothing was sent
  kInvalidRequest,  // the request cannot be written (a header value); nothing was sent
  kTimedOut,        // the total time-out struck before the status line
  kCannotConnect,   // no connection (refused, unreachable, name unknown, TLS refused)
  kOther,           // any other transport failure before the status line
  kStopped,         // the request's stop token asked to give up
};

struct HttpAnswer {
  std::uint16_t status = 0;
  // The whole body of a 2xx answer to a kOn2xx request; nullopt when it could not
  // be read (time-out, connection lost, over max_body_bytes) or was not asked for.
  std::optional<std::string> body;
};

class HttpPort {
 public:
  virtual ~HttpPort() = default;
  // Runs one exchange on the calling thread and blocks until it ends.
  [[nodiscard]] virtual std::expected<HttpAnswer, HttpFailure> exchange(const HttpRequest& request) = 0;
};

// Whether an HTTP header may carry this value: no control character but tab
// (so no CR or LF that would end the header early), no DEL.
constexpr bool header_value_allowed(std::string_view value) {
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace qv::ai
