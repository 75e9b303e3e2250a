// File: fakes/fake_http.h
//
// An in-memory HttpPort: answers exchanges from a queue and keeps every request
// it was given. Like the libcurl adapter it refuses a header value that a header
// cannot carry (nothing recorded as sent), hands over a body only for a 2xx
// answer to a request that wants one, and drops a body over the request's limit.
//
// Example:
//   FakeHttp http;
//   http.answer(HttpAnswer{200, R"({"choices":[{"message":{"content":"Hi"}}]})"});
//   http.answer(std::unexpected(HttpFailure::kTimedOut));
//   http.requests().front().url;   // "https://api.openai.com/v1/chat/completions"
#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <mutex>
#include <vector>

#include "ai/http_port.h"

namespace qv::ai {

class FakeHttp final : public HttpPort {
 public:
  // Queues the outcome of the next exchange. With nothing queued, an exchange
  // fails with kCannotConnect.
  void answer(std::expected<HttpAnswer, HttpFailure> outcome);
  // The requests sent so far, in order.
  std::vector<HttpRequest> requests() const;

  // HttpPort overrides:
  std::expected<HttpAnswer, HttpFailure> exchange(const HttpRequest& request) override;

 private:
  mutable std::mutex mutex_;
  std::deque<std::expected<HttpAnswer, HttpFailure>> outcomes_;
  std::vector<HttpRequest> sent_;
};

}  // namespace qv::ai
