/*
 * Sends the chat request and the key check through the HTTP port and turns each outcome into a
 * value or an AiError. Both calls take the same path: build the authorised request, exchange it,
 * wipe the header that holds the key, then look at the transport failure and the status in that
 * order. A chat answer goes on through a streaming JSON reader, and the first choice's trimmed
 * text is the result. The body is parsed a second time, with its numbers zeroed, only when the
 * first pass stopped at a number too large for a double.
 */
#include "ai/openai.h"

#include <utility>

#include "base/secret_memory.h"
#include "text/unicode_text.h"

namespace qv::ai {
namespace {

constexpr std::string_view kChatPath = "/v1/chat/completions";
constexpr std::string_view kModelsPath = "/v1/models";

bool is_https(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  // An address that is only the scheme, with no host after it, is refused too.
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = url[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kScheme[i]) return false;
  }
  return true;
}

// The failure a status stands for; none for 200 to 299.
std::optional<AiError> status_error(std::uint16_t status) {
  // A redirect is not followed, so 302 ends up as an unexpected status just as 429 or 500 does.
  if (status >= 200 && status <= 299) return std::nullopt;
  if (status == 401 || status == 403) return AiError::invalid_key();
  return AiError::unexpected_status(status);
}

// A SAX reader that fills a ChatResponse while nlohmann's parser walks the
// body, so duplicate members can be refused (a DOM keeps only the last) and no
// tree of the whole answer is built.
class ChatResponseReader {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // Empties the reader, so it is called once, after a parse that succeeded.
  ChatResponse take() { return std::move(response_); }

  bool null() { return scalar(nullptr, true); }
  bool boolean(bool) { return scalar(nullptr, false); }
  bool number_integer(number_integer_t) { return scalar(nullptr, false); }
  bool number_unsigned(number_unsigned_t) { return scalar(nullptr, false); }
  bool number_float(number_float_t, const string_t&) { return scalar(nullptr, false); }
  bool string(string_t& value) { return scalar(&value, false); }
  bool binary(binary_t&) { return false; }

  // next_ tells what the opening object fills. An object where the choices array or the content
  // string belongs fails the parse; returning false from a callback stops the parser.
  bool start_object(std::size_t) {
    switch (next_) {
      case Slot::kResponse:
      case Slot::kMessage:
      case Slot::kSkipped:
        break;
      case Slot::kChoice:
        // Appended at the opening brace, so choices.back() is the current choice while its members
        // are read.
        response_.choices.emplace_back();
        break;
      case Slot::kChoices:
      case Slot::kContent:
        return false;
    }
    open_.push_back({next_, false});
    return true;
  }

  bool key(string_t& name) {
    Frame& object = open_.back();
    const Member member = named_member(object.slot);
    // The kSkipped test is needed beside the name test: named_member gives a skipped object an
    // empty name, which a member called "" would match.
    if (object.slot == Slot::kSkipped || name != member.name) {
      next_ = Slot::kSkipped;
      return true;
    }
    // A second "choices", "message" or "content" in the same object fails here, before its value
    // is read.
    if (object.member_seen) return false;
    object.member_seen = true;
    next_ = member.slot;
    return true;
  }

  bool end_object() {
    const Frame object = open_.back();
    // A message may close without content, which then stays nullopt; a response without "choices"
    // or a choice without "message" fails.
    const bool required = object.slot == Slot::kResponse || object.slot == Slot::kChoice;
    if (required && !object.member_seen) return false;
    // The frame goes first, because after_value looks at the enclosing container to set the next
    // slot.
    open_.pop_back();
    after_value();
    return true;
  }

  bool start_array(std::size_t) {
    // A top-level array fails here, since next_ still holds kResponse.
    if (next_ != Slot::kChoices && next_ != Slot::kSkipped) return false;
    open_.push_back({next_, false});
    // Sets the slot of the first element: kChoice inside "choices", kSkipped in any other array.
    after_value();
    return true;
  }

  bool end_array() {
    open_.pop_back();
    after_value();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    // Reached for errors the parser itself finds, not when a callback returns false, so a body
    // refused for its structure never counts as a number overflow.
    number_overflow_ = error.id == kNumberOverflow;
    return false;
  }

  // Whether the parse stopped at a number beyond a double's range.
  bool number_overflow() const { return number_overflow_; }

 private:
  // What the next value fills.
  enum class Slot : std::uint8_t { kResponse, kChoices, kChoice, kMessage, kContent, kSkipped };
  // One open object or array. For {"choices":[{"message":{"content":"Hi"}}]} the stack at "Hi"
  // holds kResponse, kChoices, kChoice, kMessage, with next_ at kContent.
  struct Frame {
    Slot slot;
    bool member_seen;  // the one member its record names
  };
  struct Member {
    std::string_view name;
    Slot slot;
  };

  static Member named_member(Slot object) {
    switch (object) {
      case Slot::kResponse:
        return {"choices", Slot::kChoices};
      case Slot::kChoice:
        return {"message", Slot::kMessage};
      case Slot::kMessage:
        return {"content", Slot::kContent};
      default:
        return {{}, Slot::kSkipped};
    }
  }

  // `text` is set for a string only. Null content leaves the optional empty, while a number or
  // boolean there fails, as does any scalar, null included, in place of the response, "choices", a
  // choice or "message".
  bool scalar(string_t* text, bool is_null) {
    if (next_ == Slot::kContent) {
      if (text == nullptr && !is_null) return false;
      if (text != nullptr) response_.choices.back().message.content = std::move(*text);
    } else if (next_ != Slot::kSkipped) {
      return false;
    }
    after_value();
    return true;
  }

  // Inside an array every element fills the same slot; inside an object the
  // next key decides.
  void after_value() {
    // Inside an object kSkipped is only a placeholder, which key() overwrites before the next
    // value.
    next_ = (!open_.empty() && open_.back().slot == Slot::kChoices) ? Slot::kChoice : Slot::kSkipped;
  }

  // The reader's error id for a number it cannot hold (out_of_range.406).
  static constexpr int kNumberOverflow = 406;

  Slot next_ = Slot::kResponse;
  std::vector<Frame> open_;
  ChatResponse response_;
  bool number_overflow_ = false;
};

// The body with every number written as 0. The records name no number, so
// this changes nothing they read, while the JSON reader, which refuses a
// number beyond a double's range wherever it stands, can then read the rest.
std::string numbers_as_zero(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  bool in_string = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      out += c;
      // The byte after a backslash is copied unseen, so an escaped quote does not end the string.
      if (c == '\\' && i + 1 < body.size()) {
        out += body[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    // Outside strings a minus or digit starts a number, and its whole run becomes one 0:
    // {"a":-1e999,"b":"x-1"} turns into {"a":0,"b":"x-1"}.
    if (c == '-' || (c >= '0' && c <= '9')) {
      while (i + 1 < body.size() && std::string_view("0123456789+-.eE").find(body[i + 1]) != std::string_view::npos) {
        ++i;
      }
      out += '0';
      continue;
    }
    in_string = c == '"';
    out += c;
  }
  return out;
}

}  // namespace

OpenAiEnvironment openai_environment(const char* base_url, const char* ca_bundle) {
  OpenAiEnvironment environment;
  if (base_url != nullptr && *base_url != '\0') environment.service.base_url = base_url;
  if (ca_bundle != nullptr && *ca_bundle != '\0') environment.ca_bundle = ca_bundle;
  return environment;
}

std::string chat_request_json(const ChatRequest& request) {
  Json messages = Json::array();
  for (const ChatMessage& message : request.messages) {
    messages.push_back(Json{{"role", message.role}, {"content", message.content}});
  }
  const Json body{{"model", request.model}, {"messages", std::move(messages)}};
  // Entry texts are valid UTF-8; the replacement only guards against a stray byte.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<ChatResponse> decode_chat_response(std::string_view body) {
  ChatResponseReader reader;
  if (Json::sax_parse(body, &reader)) return reader.take();
  if (!reader.number_overflow()) return std::nullopt;
  // A fresh reader, because the first one stopped midway with frames still open and perhaps some
  // choices filled.
  ChatResponseReader again;
  if (!Json::sax_parse(numbers_as_zero(body), &again)) return std::nullopt;
  return again.take();
}

AiResult<std::string> first_choice_text(const ChatResponse& response) {
  if (response.choices.empty()) return std::unexpected(AiError::no_completion());
  const std::optional<std::string>& content = response.choices.front().message.content;
  if (!content) return std::unexpected(AiError::no_completion());
  const std::string_view trimmed = text::trim(*content);
  if (trimmed.empty()) return std::unexpected(AiError::no_completion());
  // `trimmed` is a view into the response, so the result is copied out.
  return std::string(trimmed);
}

AiError ai_error_from_request(HttpFailure failure) {
  switch (failure) {
    case HttpFailure::kTimedOut:
    case HttpFailure::kCannotConnect:
      return AiError::offline();
    case HttpFailure::kInvalidRequest:
      return AiError::invalid_key();
    case HttpFailure::kClientNotBuilt:
    case HttpFailure::kOther:
    case HttpFailure::kStopped:
      break;
  }
  return AiError::request_failed();
}

OpenAiClient::OpenAiClient(HttpPort& http, OpenAiService service) : http_(http), service_(std::move(service)) {
  while (service_.base_url.ends_with('/')) service_.base_url.pop_back();
}

// `http` must not be null, as it is dereferenced first. Moving the pointer afterwards leaves http_
// valid, since the object it refers to stays in place.
OpenAiClient::OpenAiClient(std::shared_ptr<HttpPort> http, OpenAiService service)
    : OpenAiClient(*http, std::move(service)) {
  owned_http_ = std::move(http);
}

std::expected<HttpRequest, HttpFailure> OpenAiClient::authorised_request(HttpMethod method, std::string_view path,
                                                                        std::string_view key) const {
  if (!is_https(service_.base_url)) return std::unexpected(HttpFailure::kClientNotBuilt);
  // Checked before the header exists: a CR or LF in the key would end the
  // header early and let the rest of the key write headers of its own.
  if (!header_value_allowed(key)) return std::unexpected(HttpFailure::kInvalidRequest);
  HttpRequest request;
  request.method = method;
  request.url = service_.base_url;
  request.url += path;
  std::string bearer = "Bearer ";
  bearer += key;
  // Stays the first header: both callers wipe headers.front() after the exchange.
  request.headers.push_back({"Authorization", std::move(bearer)});
  request.stop = service_.stop;
  return request;
}

AiResult<std::string> OpenAiClient::request_chat_completion(std::string_view key, std::string_view system_prompt,
                                                            std::string_view user_text) const {
  auto request = authorised_request(HttpMethod::kPost, kChatPath, key);
  if (!request) return std::unexpected(ai_error_from_request(request.error()));
  request->headers.push_back({"Content-Type", "application/json"});
  request->body = chat_request_json(
      {std::string(kChatModel), {{"system", std::string(system_prompt)}, {"user", std::string(user_text)}}});
  request->total_timeout = service_.chat_timeout;
  request->read_body = ReadBody::kOn2xx;
  request->max_body_bytes = kMaxAnswerBytes;
  const auto answer = http_.exchange(*request);
  // Done before any return below, so the key is wiped from the request whether or not the exchange
  // succeeded.
  wipe(request->headers.front().value);

  if (!answer) return std::unexpected(ai_error_from_request(answer.error()));
  if (auto error = status_error(answer->status)) return std::unexpected(*error);
  // Comes after the status check, since an answer outside 2xx has no body either and would
  // otherwise be reported as NoCompletion. Here the answer was 2xx but its body could not be read.
  if (!answer->body) return std::unexpected(AiError::no_completion());
  const auto response = decode_chat_response(*answer->body);
  if (!response) return std::unexpected(AiError::no_completion());
  return first_choice_text(*response);
}

AiResult<void> OpenAiClient::check_openai_key(std::string_view key) const {
  auto request = authorised_request(HttpMethod::kGet, kModelsPath, key);
  if (!request) return std::unexpected(ai_error_from_request(request.error()));
  request->total_timeout = service_.key_check_timeout;
  request->read_body = ReadBody::kNever;
  const auto answer = http_.exchange(*request);
  // The same order as in the chat request: wipe first, then judge the answer.
  wipe(request->headers.front().value);

  if (!answer) return std::unexpected(ai_error_from_request(answer.error()));
  if (auto error = status_error(answer->status)) return std::unexpected(*error);
  return {};
}

}  // namespace qv::ai
