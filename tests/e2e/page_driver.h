// Runs JavaScript in the program's page through WebKit's remote inspector,
// which the web view serves on loopback when the program is started with
// WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT (Quorvik::serve_inspector). The
// test then works the page as a user would (clicks, typing, keys), reads what
// it shows, or calls the page's commands over the real bridge.
//
// Example:
//   const int port = q.serve_inspector();
//   q.start();
//   PageDriver page;
//   ASSERT_TRUE(page.connect(port));
//   auto answer = page.invoke("has_openai_key");   // {"ok": true, "value": false}
#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include <libsoup/soup.h>

#include "base/json.h"

namespace qv::e2e {

class PageDriver {
 public:
  PageDriver();
  ~PageDriver();
  PageDriver(const PageDriver&) = delete;
  PageDriver& operator=(const PageDriver&) = delete;

  // Connects to the inspector on the port and waits until it announces the
  // page. Retries while the program is still starting.
  bool connect(int port, std::chrono::milliseconds limit = std::chrono::seconds(20));

  // The value of a JavaScript expression (by value), or the exception's text.
  std::expected<Json, std::string> eval(std::string_view expression,
                                        std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Evaluates until the expression is true.
  bool wait_for(std::string_view expression, std::chrono::milliseconds limit = std::chrono::seconds(30));

  // Calls a page command through the page's bridge and waits for its answer:
  // {"ok": true, "value": result} or {"ok": false, "value": failure}.
  std::expected<Json, std::string> invoke(std::string_view command, const Json& args = Json::object(),
                                          std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  std::string listed_page(int port);
  void disconnect();
  static void on_message(SoupWebsocketConnection* socket, gint type, GBytes* message, gpointer self);
  void send(const Json& message);

  SoupSession* session_ = nullptr;
  SoupWebsocketConnection* socket_ = nullptr;
  std::string target_;
  int next_id_ = 1;
  int next_call_ = 1;
  std::map<int, Json> answers_;
};

}  // namespace qv::e2e
