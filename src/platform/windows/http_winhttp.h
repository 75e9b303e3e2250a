// File: platform/windows/http_winhttp.h
//
// The AI module's HTTP port over WinHTTP, the system's own HTTP stack, so the
// Windows program needs no TLS library of its own. Each exchange opens its own
// session (so its own connection) and closes it when done; https only, with
// the system's certificate and host name checks (never turned off); no
// redirects; Accept "*/*" and no User-Agent. Proxies are found as Windows
// finds the user's own (WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY).
//
// The exchange runs asynchronously under one deadline, so the time-out covers
// connecting, the TLS handshake, sending and reading the whole body; at the
// deadline the request is closed, which cancels whatever was in flight. A
// non-2xx answer, and any answer whose body is not wanted, is dropped as soon
// as its headers are in; a 2xx body over the caller's limit is not read.
//
// Example:
//   WinHttp http;
//   ai::OpenAiClient openai(http, environment.service);
#pragma once

#include <windows.h>

#include <winhttp.h>

#include "ai/http_port.h"

namespace qv::win_shell {

// An asynchronous WinHTTP session that finds proxies as Windows does for the
// user; null when WinHTTP refuses one. `access_type`, when given, gets the
// access type the session was opened with.
HINTERNET open_winhttp_session(DWORD* access_type = nullptr);

class WinHttp final : public ai::HttpPort {
 public:
  // ai::HttpPort overrides. After a failure GetLastError() names WinHTTP's
  // error behind it (ERROR_SUCCESS when WinHTTP reported none).
  std::expected<ai::HttpAnswer, ai::HttpFailure> exchange(const ai::HttpRequest& request) override;
};

}  // namespace qv::win_shell
