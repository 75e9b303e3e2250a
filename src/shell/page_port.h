// The web view's side of the panel page: the embedded assets it serves and the
// channel through which native code answers requests and delivers events.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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
  // A post that is no text (a number, an object, null): nobody can be answered.
  // `why` names the fault, never the value.
  virtual void on_unreadable_message(std::string_view why) = 0;
  // A new page load began.
  virtual void page_loading() = 0;
};

// One event on its way to the page: its place in the order of all events
// (`seq`, from 1 up), its name as a JSON string and its payload as JSON.
struct PageEvent {
  std::uint64_t seq = 0;
  std::string name;
  std::string payload;
  bool operator==(const PageEvent&) const = default;
};

// Calls into the loaded page. Main thread only; every value is JSON text.
class PageChannel {
 public:
  virtual ~PageChannel() = default;
  // Settles the page's request `id`: resolved with `value` when ok, else rejected with it. `mark` is the seq of
  // the last event sent before the request arrived: whatever the answer read, events after the mark may not be
  // in it yet, and those up to it are.
  virtual void settle(std::int64_t id, bool ok, std::string_view value, std::uint64_t mark) = 0;
  // Calls the page's handlers for each event, in order.
  virtual void deliver(std::span<const PageEvent> events) = 0;
};

}  // namespace qv
