#include "platform/windows/http_winhttp.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <memory>
#include <span>
#include <string>

#include "base/secret_memory.h"
#include "base/utf.h"
#include "platform/windows/win_handle.h"

namespace qv::win_shell {
namespace {

using ai::HttpAnswer;
using ai::HttpFailure;
using ai::HttpRequest;
using Clock = std::chrono::steady_clock;

bool is_2xx(DWORD status) { return status >= 200 && status <= 299; }

// What one exchange shares with WinHTTP's worker threads. The callback holds
// its own reference until the request handle is closing: a request cancelled
// at the deadline may still be winding down (Wine lets a blocked socket call
// run out) after exchange() has returned, and its callback, the body being
// sent and the read buffer must stay valid until then.
struct Flight {
  explicit Flight(std::string request_body)
      : step_done(CreateEventW(nullptr, FALSE, FALSE, nullptr)), body(std::move(request_body)) {}

  const KernelHandle step_done;
  // Of the last step; written before step_done is set, read after it.
  DWORD error = ERROR_SUCCESS;
  DWORD bytes = 0;
  // The connection (TLS included) was up and the request was going out.
  std::atomic<bool> sending{false};
  const std::string body;
  std::array<char, 64 * 1024> buffer{};
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* owner = reinterpret_cast<std::shared_ptr<Flight>*>(context);
  if (owner == nullptr) return;
  Flight& flight = **owner;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST:
      flight.sending = true;
      break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      flight.error = ERROR_SUCCESS;
      SetEvent(flight.step_done.get());
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      flight.error = ERROR_SUCCESS;
      flight.bytes = length;
      SetEvent(flight.step_done.get());
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      flight.error = static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError;
      SetEvent(flight.step_done.get());
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      delete owner;
      break;
    default:
      break;
  }
}

HttpFailure failure_of(DWORD error, bool sending) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
      return HttpFailure::kTimedOut;
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_FAILURE_PROXY:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return HttpFailure::kCannotConnect;
    case ERROR_WINHTTP_CONNECTION_ERROR:
      // A connection reset during the handshake is a refusal; after the
      // request went out it is a broken exchange.
      return sending ? HttpFailure::kOther : HttpFailure::kCannotConnect;
    default:
      return HttpFailure::kOther;
  }
}

// The header bytes as they are, one byte a unit: WinHTTP sends each unit's low
// byte, so the wire carries exactly what the caller gave.
void append_latin1(std::wstring& out, std::string_view bytes) {
  for (char c : bytes) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
}

void wipe(std::wstring& text) {
  wipe_bytes(std::as_writable_bytes(std::span<wchar_t>(text.data(), text.size())));
  text.clear();
}

using InternetHandle = UniqueHandle<void, WinHttpCloseHandle>;

// The session, connection and request of one exchange, closed request first
// (members go in reverse order). Closing the request cancels whatever it still
// has in flight.
struct Handles {
  InternetHandle session_;
  InternetHandle connection_;
  InternetHandle request_;
};

// Milliseconds left before the deadline, at least 1 (0 means "no limit" to
// WinHTTP's time-outs).
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 1, INT_MAX));
}

enum class Step : std::uint8_t { kDone, kFailed, kTimedOut };

// Waits for the step just started; WinHTTP's own time-outs are set to the same
// remaining time so that nothing it does outlasts the deadline by much.
Step await(const Flight& flight, Clock::time_point deadline) {
  const DWORD waited = WaitForSingleObject(flight.step_done.get(), static_cast<DWORD>(remaining_ms(deadline)));
  if (waited == WAIT_TIMEOUT) return Step::kTimedOut;
  if (waited != WAIT_OBJECT_0) return Step::kFailed;
  return flight.error == ERROR_SUCCESS ? Step::kDone : Step::kFailed;
}

void limit_step(HINTERNET request, Clock::time_point deadline) {
  const int ms = remaining_ms(deadline);
  WinHttpSetTimeouts(request, ms, ms, ms, ms);
}

std::optional<std::uint64_t> content_length(HINTERNET request) {
  std::array<wchar_t, 32> text{};
  DWORD size = sizeof(text) - sizeof(wchar_t);
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  std::string digits;
  for (const wchar_t* p = text.data(); *p != L'\0'; ++p) digits.push_back(static_cast<char>(*p));
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return length;
}

// The whole 2xx body, or nullopt when it cannot be read in time, in full, or
// within `max_bytes`.
std::optional<std::string> read_body(HINTERNET request, Flight& flight, std::size_t max_bytes,
                                     Clock::time_point deadline) {
  const auto announced = content_length(request);
  if (announced && *announced > max_bytes) return std::nullopt;
  std::string body;
  for (;;) {
    limit_step(request, deadline);
    if (!WinHttpReadData(request, flight.buffer.data(), static_cast<DWORD>(flight.buffer.size()), nullptr)) {
      return std::nullopt;
    }
    if (await(flight, deadline) != Step::kDone) return std::nullopt;
    if (flight.bytes == 0) break;
    if (flight.bytes > max_bytes - body.size()) return std::nullopt;
    body.append(flight.buffer.data(), flight.bytes);
  }
  // A connection closed early ends the body without an error.
  if (announced && *announced != body.size()) return std::nullopt;
  return body;
}

}  // namespace

HINTERNET open_winhttp_session(DWORD* access_type) {
  // No agent: WinHTTP then sends no User-Agent header. The automatic proxy is
  // the user's own (the system's settings, a PAC script, WPAD); Windows before
  // 8.1 refuses it, and gets WinHTTP's default, which ignores those settings.
  DWORD access = WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY;
  HINTERNET session = WinHttpOpen(nullptr, access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (session == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
    access = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
    session = WinHttpOpen(nullptr, access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  }
  if (access_type != nullptr) *access_type = access;
  return session;
}

namespace {

// One exchange; `error` gets WinHTTP's error when a failure comes from it.
std::expected<HttpAnswer, HttpFailure> run_exchange(const HttpRequest& request, DWORD& error) {
  const Clock::time_point deadline = Clock::now() + request.total_timeout;
  for (const ai::HttpHeader& header : request.headers) {
    if (!ai::header_value_allowed(header.value)) return std::unexpected(HttpFailure::kInvalidRequest);
  }

  const std::u16string url16 = utf8_to_utf16(request.url);
  const std::wstring url(url16.begin(), url16.end());
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) ||
      parts.nScheme != INTERNET_SCHEME_HTTPS || parts.dwHostNameLength == 0) {
    return std::unexpected(HttpFailure::kClientNotBuilt);
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  Handles handles;
  handles.session_.reset(open_winhttp_session());
  if (handles.session_ == nullptr) return std::unexpected(HttpFailure::kClientNotBuilt);
  handles.connection_.reset(WinHttpConnect(handles.session_.get(), host.c_str(), parts.nPort, 0));
  if (handles.connection_ == nullptr) return std::unexpected(HttpFailure::kClientNotBuilt);
  handles.request_.reset(WinHttpOpenRequest(handles.connection_.get(),
                                            request.method == ai::HttpMethod::kPost ? L"POST" : L"GET", path.c_str(),
                                            nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            WINHTTP_FLAG_SECURE));
  if (handles.request_ == nullptr) return std::unexpected(HttpFailure::kClientNotBuilt);
  // Without keep-alive no connection outlives its exchange: Wine pools
  // connections across sessions, and would hand the next exchange one the
  // server has already closed.
  DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE;
  if (!WinHttpSetOption(handles.request_.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof(disabled))) {
    return std::unexpected(HttpFailure::kClientNotBuilt);
  }

  const bool post = request.method == ai::HttpMethod::kPost;
  auto flight = std::make_shared<Flight>(post ? request.body : std::string());
  if (flight->step_done == nullptr) return std::unexpected(HttpFailure::kClientNotBuilt);
  auto* owner = new std::shared_ptr<Flight>(flight);
  auto context = reinterpret_cast<DWORD_PTR>(owner);
  if (!WinHttpSetOption(handles.request_.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context)) ||
      WinHttpSetStatusCallback(handles.request_.get(), on_status,
                               WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                                   WINHTTP_CALLBACK_FLAG_SEND_REQUEST,
                               0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    delete owner;
    return std::unexpected(HttpFailure::kClientNotBuilt);
  }

  std::wstring headers = L"Accept: */*\r\n";
  for (const ai::HttpHeader& header : request.headers) {
    append_latin1(headers, header.name);
    headers += L": ";
    append_latin1(headers, header.value);
    headers += L"\r\n";
  }
  const auto body_size = static_cast<DWORD>(flight->body.size());
  limit_step(handles.request_.get(), deadline);
  // WinHTTP only reads the body; the pointer type is the API's.
  const bool started = WinHttpSendRequest(handles.request_.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                          post ? const_cast<char*>(flight->body.data()) : WINHTTP_NO_REQUEST_DATA,
                                          body_size, body_size, context);
  const DWORD start_error = started ? ERROR_SUCCESS : GetLastError();
  const Step sent = started ? await(*flight, deadline) : Step::kFailed;
  // The Authorization header is a copy of the key.
  wipe(headers);
  if (!started) return std::unexpected(failure_of(error = start_error, false));
  if (sent == Step::kTimedOut) return std::unexpected(HttpFailure::kTimedOut);
  if (sent == Step::kFailed) return std::unexpected(failure_of(error = flight->error, flight->sending));

  limit_step(handles.request_.get(), deadline);
  if (!WinHttpReceiveResponse(handles.request_.get(), nullptr)) {
    return std::unexpected(failure_of(error = GetLastError(), true));
  }
  const Step received = await(*flight, deadline);
  if (received == Step::kTimedOut) return std::unexpected(HttpFailure::kTimedOut);
  if (received == Step::kFailed) return std::unexpected(failure_of(error = flight->error, true));

  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!WinHttpQueryHeaders(handles.request_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) ||
      status > 0xFFFF) {
    return std::unexpected(HttpFailure::kOther);
  }
  HttpAnswer answer{static_cast<std::uint16_t>(status), std::nullopt};
  if (request.read_body == ai::ReadBody::kOn2xx && is_2xx(status)) {
    answer.body = read_body(handles.request_.get(), *flight, request.max_body_bytes, deadline);
  }
  return answer;
}

}  // namespace

std::expected<HttpAnswer, HttpFailure> WinHttp::exchange(const HttpRequest& request) {
  DWORD error = ERROR_SUCCESS;
  auto result = run_exchange(request, error);
  // Set after the handles are closed, which resets it.
  SetLastError(result ? ERROR_SUCCESS : error);
  return result;
}

}  // namespace qv::win_shell
