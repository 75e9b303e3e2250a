// Drives the panel page of a running program through WebKit's remote
// inspector, so an end-to-end test calls the page's commands exactly as the
// page does (window.__QUORVIK__.invoke over the real bridge). The program is
// started with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:<port>; this connects to
// that server's WebSocket, finds the page's target and evaluates script in it.
//
// Example:
//   q.set_env("WEBKIT_INSPECTOR_HTTP_SERVER", PageInspector::server_address(port));
//   PageInspector page(port);
//   ASSERT_TRUE(page.connect());
//   Json answer = page.invoke("has_openai_key");   // {"ok": true, "value": false}
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qv::e2e {

class PageInspector {
 public:
  explicit PageInspector(std::uint16_t port) : port_(port) {}
  ~PageInspector();
  PageInspector(const PageInspector&) = delete;
  PageInspector& operator=(const PageInspector&) = delete;

  // A loopback port that was free a moment ago.
  static std::uint16_t free_port();
  static std::string server_address(std::uint16_t port);

  // Waits for the inspector server and the page's bridge; false when either
  // does not come within `limit`.
  bool connect(std::chrono::milliseconds limit = std::chrono::seconds(30));

  // The value of a script expression (returned by value), or nullopt when the
  // evaluation threw or the connection failed.
  std::optional<Json> evaluate(std::string_view expression);

  // Calls a page command and waits for its answer: {"ok": true, "value": result}
  // or {"ok": false, "value": failure}; nullopt when none came within `limit`.
  std::optional<Json> invoke(std::string_view command, const Json& args = Json::object(),
                             std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  bool open_socket(const std::string& path);
  bool send_text(const std::string& text);
  // The next text message, or nullopt on a closed or failed connection.
  std::optional<std::string> receive_text();
  bool read_exact(std::string& into, std::size_t bytes);

  std::uint16_t port_;
  int fd_ = -1;
  std::string pending_;  // bytes read past the last frame
  std::string target_;
  int next_id_ = 1;
  int next_call_ = 1;
};

}  // namespace qv::e2e
