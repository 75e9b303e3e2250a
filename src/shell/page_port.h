// The web view's side of the panel page: the embedded assets it serves and the
// channel through which native code answers requests and delivers events.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace qv {

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::string content_security_policy;  // Empty: no policy header.
};

// Answers the web view's requests for the program's own page.
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // `path` begins with "/"; a path outside the page gives status 404.
  virtual AssetResponse answer(std::string_view path) const = 0;
};

// What the web view reports about the page; main thread only.
class PageMessages {
 public:
  virtual ~PageMessages() = default;
  // One message the page posted.
  virtual void on_message(std::string_view text) = 0;
  // A new page load began.
  virtual void page_loading() = 0;
};

// Calls into the loaded page. Main thread only; every value is JSON text.
class PageChannel {
 public:
  virtual ~PageChannel() = default;
  // Settles the page's request `id`: resolved with `value` when ok, else rejected with it.
  virtual void settle(std::int64_t id, bool ok, std::string_view value) = 0;
  // Calls the page's handlers for the event; `event` is a JSON string.
  virtual void deliver(std::string_view event, std::string_view payload) = 0;
  // Delivers (event, payload) pairs in order; a web view does it in one call.
  virtual void deliver_all(std::span<const std::pair<std::string, std::string>> events) {
    for (const auto& [event, payload] : events) deliver(event, payload);
  }
  // Loads the page afresh: it then asks for everything again.
  virtual void reload() = 0;
};

}  // namespace qv
