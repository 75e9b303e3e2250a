/*
 * Answers exchanges from a first-in, first-out queue and records their requests, with one mutex
 * guarding both.
 */
#include "fakes/fake_http.h"

namespace qv::ai {

void FakeHttp::answer(std::expected<HttpAnswer, HttpFailure> outcome) {
  std::lock_guard lock(mutex_);
  outcomes_.push_back(std::move(outcome));
}

std::vector<HttpRequest> FakeHttp::requests() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

std::expected<HttpAnswer, HttpFailure> FakeHttp::exchange(const HttpRequest& request) {
  // Checked before the queue is touched, so a refused request leaves the next outcome in place.
  for (const HttpHeader& header : request.headers) {
    if (!header_value_allowed(header.value)) return std::unexpected(HttpFailure::kInvalidRequest);
  }
  std::lock_guard lock(mutex_);
  sent_.push_back(request);
  if (outcomes_.empty()) return std::unexpected(HttpFailure::kCannotConnect);
  auto outcome = std::move(outcomes_.front());
  outcomes_.pop_front();
  if (outcome) {
    const bool wanted = request.read_body == ReadBody::kOn2xx && outcome->status >= 200 && outcome->status <= 299;
    // A body of exactly max_body_bytes stays; one byte more drops it, while the status is kept.
    if (!wanted || (outcome->body && outcome->body->size() > request.max_body_bytes)) outcome->body.reset();
  }
  return outcome;
}

}  // namespace qv::ai
