// Runs JavaScript in the program's page through WebKit's remote inspector,
// which the web view serves on loopback when the program is started with
// WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT. The test then works the page
// as a user would (clicks, typing, keys) and reads what it shows.
#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <libsoup/soup.h>

#include "base/json.h"

namespace qv::testing_support {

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
  bool wait_for(std::string_view expression, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  std::string listed_page(int port);
  void disconnect();
  static void on_message(SoupWebsocketConnection* socket, gint type, GBytes* message, gpointer self);
  void send(const Json& message);

  SoupSession* session_ = nullptr;
  SoupWebsocketConnection* socket_ = nullptr;
  std::string target_;
  int next_id_ = 1;
  std::map<int, Json> answers_;
};

}  // namespace qv::testing_support
