#include "platform/page_bridge.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>
#include <utility>

#include <fmt/format.h>

namespace qv {

namespace {

std::string to_json_text(const Json& value) {
  // Text from other programs may hold invalid UTF-8; it must not make an answer vanish.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// Shared with the answers and events still on their way to the main thread, so
// a late one finds out that the bridge or the page it was meant for is gone.
struct PageBridge::State {
  CommandHandler& commands;
  EventLoop& loop;
  PageChannel* channel = nullptr;
  std::uint64_t page_generation = 0;  // Main thread only, like everything below.
  std::int64_t next_listener_id = 1;
  std::map<std::string, std::set<std::int64_t>, std::less<>> listeners;
  // Events for the page, sent together once the main loop has taken the ones
  // already queued: a burst of captures costs the page one script run, not one each.
  std::vector<PageEvent> outgoing;
  bool flush_queued = false;

  // Any thread: numbering an event and queueing it for the main thread is one
  // step, so the main thread sees events in the order of their numbers.
  std::mutex order_mutex;
  std::uint64_t last_seq = 0;

  State(CommandHandler& c, EventLoop& l) : commands(c), loop(l) {}

  std::uint64_t mark() {
    std::lock_guard lock(order_mutex);
    return last_seq;
  }

  void settle(std::uint64_t generation, std::int64_t id, bool ok, const std::string& value, std::uint64_t mark) {
    if (channel == nullptr || generation != page_generation) return;
    // Events queued before the answer reach the page before it.
    flush();
    channel->settle(id, ok, value, mark);
  }

  void send(PageEvent event, const std::shared_ptr<State>& self) {
    outgoing.push_back(std::move(event));
    if (flush_queued) return;
    flush_queued = true;
    auto queued = loop.run_on_main([state = std::weak_ptr<State>(self)] {
      if (auto s = state.lock()) s->flush();
    });
    if (!queued) flush();  // The loop is ending: send now rather than never.
  }

  void flush() {
    flush_queued = false;
    if (outgoing.empty() || channel == nullptr) return;
    channel->deliver(std::exchange(outgoing, {}));
  }
};

namespace {

// One request's answer: the first reply wins; one never given is answered with
// a failure when the last copy of the reply function goes away.
class PendingAnswer {
 public:
  PendingAnswer(std::weak_ptr<PageBridge::State> state, EventLoop& loop, std::uint64_t generation, std::int64_t id,
                std::uint64_t mark, std::string command)
      : state_(std::move(state)),
        loop_(loop),
        generation_(generation),
        id_(id),
        mark_(mark),
        command_(std::move(command)) {}
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;

  ~PendingAnswer() {
    if (!answered_.load()) {
      answer(std::unexpected(Json(fmt::format("command {} ended without an answer", command_))));
    }
  }

  void answer(CommandReply reply) {
    if (answered_.exchange(true)) return;
    bool ok = reply.has_value();
    std::string text = to_json_text(ok ? *reply : reply.error());
    // Replies may come from worker threads; the page is touched on the main thread only.
    (void)loop_.run_on_main([state = state_, generation = generation_, id = id_, mark = mark_, ok,
                             text = std::move(text)] {
      if (auto s = state.lock()) s->settle(generation, id, ok, text, mark);
    });
  }

 private:
  std::weak_ptr<PageBridge::State> state_;
  EventLoop& loop_;
  std::uint64_t generation_;
  std::int64_t id_;
  std::uint64_t mark_;
  std::string command_;
  std::atomic<bool> answered_{false};
};

}  // namespace

PageBridge::PageBridge(CommandHandler& commands, EventLoop& loop)
    : state_(std::make_shared<State>(commands, loop)) {}

PageBridge::~PageBridge() = default;

void PageBridge::attach(PageChannel* channel) { state_->channel = channel; }

void PageBridge::page_loading() {
  ++state_->page_generation;
  state_->listeners.clear();
  // The new page asks for the whole list itself.
  state_->outgoing.clear();
}

void PageBridge::on_message(std::string_view text) {
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  // Without a usable id there is nobody to answer.
  if (!message.is_object()) return;
  auto id_it = message.find("id");
  if (id_it == message.end() || !id_it->is_number_integer()) return;
  std::int64_t id = id_it->get<std::int64_t>();
  if (id <= 0) return;

  State& state = *state_;
  const std::uint64_t generation = state.page_generation;
  // Taken before the command runs: whatever it reads already holds every event up to here.
  const std::uint64_t mark = state.mark();
  auto fail = [&](std::string why) { state.settle(generation, id, false, to_json_text(Json(std::move(why))), mark); };

  auto cmd_it = message.find("cmd");
  if (cmd_it == message.end() || !cmd_it->is_string()) return fail("malformed request: `cmd` must be a string");
  const std::string& cmd = cmd_it->get_ref<const std::string&>();
  auto args_it = message.find("args");
  Json args = (args_it == message.end() || args_it->is_null()) ? Json::object() : std::move(*args_it);

  if (cmd == "__listen") {
    auto event = args.find("event");
    if (!args.is_object() || event == args.end() || !event->is_string()) {
      return fail("malformed request: __listen needs a string `event`");
    }
    std::int64_t listener = state.next_listener_id++;
    state.listeners[event->get<std::string>()].insert(listener);
    return state.settle(generation, id, true, to_json_text(Json(listener)), mark);
  }
  if (cmd == "__unlisten") {
    auto event = args.find("event");
    auto listener = args.find("id");
    if (!args.is_object() || event == args.end() || !event->is_string() || listener == args.end() ||
        !listener->is_number_integer()) {
      return fail("malformed request: __unlisten needs a string `event` and an integer `id`");
    }
    if (auto it = state.listeners.find(event->get_ref<const std::string&>()); it != state.listeners.end()) {
      it->second.erase(listener->get<std::int64_t>());
      if (it->second.empty()) state.listeners.erase(it);
    }
    return state.settle(generation, id, true, "null", mark);
  }

  auto pending = std::make_shared<PendingAnswer>(state_, state.loop, generation, id, mark, cmd);
  state.commands.handle(cmd, args, [pending](CommandReply reply) { pending->answer(std::move(reply)); });
}

std::expected<void, std::string> PageBridge::emit(std::string_view event, const Json& payload) {
  std::string name = to_json_text(Json(event));
  std::string body = to_json_text(payload);
  std::lock_guard lock(state_->order_mutex);
  const std::uint64_t seq = state_->last_seq + 1;
  auto queued = state_->loop.run_on_main(
      [state = std::weak_ptr<State>(state_), event = std::string(event),
       page_event = PageEvent{seq, std::move(name), std::move(body)}]() mutable {
        auto s = state.lock();
        if (!s || s->channel == nullptr) return;
        // Nobody listens before the page has subscribed; it asks for the full list after that.
        if (!s->listeners.contains(event)) return;
        s->send(std::move(page_event), s);
      });
  if (!queued) return std::unexpected(queued.error().message);
  state_->last_seq = seq;
  return {};
}

}  // namespace qv
