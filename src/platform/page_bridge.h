// The native end of the page bridge: reads the page's requests, runs them
// through the command handler, answers each exactly once, and delivers events
// to the page's listeners. The web view adapter feeds it raw messages and
// gives it a PageChannel to call back into the page.
//
// Events reach the page whether its window is shown or hidden: the page is
// loaded once and keeps its state, so it must never miss one. The events that
// wait on the main loop go out together in one call, so a burst of captures
// costs the page one script run, not one each; the page folds them into its
// list and draws only while it is visible.
//
// Every event gets the next number of one sequence, in the order the page
// receives them, and every answer carries the number of the last event sent
// before its request arrived: a page that lists the history can then apply
// exactly the events newer than its list, however answers and events
// interleave on their way.
//
// Wire format: the page posts {"id": n, "cmd": name, "args": {...}}; every
// request is settled once through PageChannel::settle. A string holding a lone
// UTF-16 surrogate escape does not cost the request its answer: it reaches the
// command with the lone half marked (kLoneSurrogateMark), and the argument
// readers refuse it. "__listen" {"event"}
// and "__unlisten" {"event", "id"} are answered here; every other name goes to
// the command handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/event_sink.h"
#include "log/log.h"
#include "shell/command_handler.h"
#include "shell/event_loop.h"
#include "shell/page_port.h"

namespace qv {

class PageBridge final : public EventSink, public PageMessages {
 public:
  // `notice` logs what cannot be answered (a message without a readable id).
  PageBridge(CommandHandler& commands, EventLoop& loop,
             std::function<void(const AppNotice&)> notice = [](const AppNotice& n) { log_notice(n); });
  ~PageBridge() override;
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Main thread. The channel must outlive the bridge or be detached (null).
  void attach(PageChannel* channel);
  // Main thread: a new page load began; its predecessor's listeners and
  // unanswered requests are dropped.
  void page_loading() override;
  // Main thread: one message posted by the page.
  void on_message(std::string_view text) override;
  // Main thread: logged as any message without a readable id.
  void on_unreadable_message(std::string_view why) override;
  // Any thread. Serialises and numbers the event here, delivers on the main thread.
  [[nodiscard]] std::expected<void, std::string> emit(std::string_view event, const Json& payload) override;

  // Shared with the answers and events on their way to the main thread.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qv
