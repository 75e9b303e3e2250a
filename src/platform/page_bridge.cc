#include "platform/page_bridge.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>
#include <utility>

#include <fmt/format.h>

#include "base/secret_memory.h"
#include "base/utf.h"

namespace qv {

namespace {

std::string to_json_text(const Json& value) {
  // Text from other programs may hold invalid UTF-8; it must not make an answer vanish.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The UTF-16 unit of a "\uXXXX" escape at `at`, or kIllFormed.
char32_t escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return kIllFormed;
  char32_t unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_digit_value(text[i]);
    if (digit < 0) return kIllFormed;
    unit = unit * 16 + static_cast<char32_t>(digit);
  }
  return unit;
}

// The message with every lone surrogate escape inside a string replaced by
// `stand_in` (a six-character escape); nullopt when it has none.
std::optional<std::string> replace_lone_surrogates(std::string_view text, std::string_view stand_in) {
  std::string out;
  bool replaced = false;
  bool in_string = false;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') continue;
    const char32_t unit = escaped_unit(text, i);
    if (unit == kIllFormed) {
      ++i;  // a one-character escape, or a bad one the reader reports
      continue;
    }
    if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, i + 6))) {
      i += 11;
      continue;
    }
    if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      // At its final size from the first stand-in on (each replaces six
      // characters with six): an outgrown buffer would be freed unwiped,
      // holding a piece of the message, which may carry the key.
      if (!replaced) out.reserve(text.size());
      out.append(text.substr(copied, i - copied));
      out.append(stand_in);
      copied = i + 6;
      replaced = true;
    }
    i += 5;
  }
  if (!replaced) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

// Puts the lone-surrogate mark into `with_fffd`, in place, wherever it
// differs from `with_fffe`: the same message read with two different
// stand-ins differs exactly where a lone surrogate stood. Work lists, not
// recursion: the page decides how deep its message nests.
void mark_lone_surrogates(Json& with_fffd, const Json& with_fffe) {
  static constexpr std::string_view kFffd = "\xEF\xBF\xBD";
  static constexpr std::string_view kFffe = "\xEF\xBF\xBE";
  auto mark_text = [](std::string& text, std::string_view other) {
    for (std::size_t at = text.find(kFffd); at != std::string::npos; at = text.find(kFffd, at + kFffd.size())) {
      if (other.substr(at, kFffe.size()) == kFffe) text.replace(at, kLoneSurrogateMark.size(), kLoneSurrogateMark);
    }
  };
  // A member name cannot change where it stands: an object whose names need
  // the mark is rebuilt after the walk.
  std::vector<std::pair<Json*, const Json*>> renamed;
  std::vector<std::pair<Json*, const Json*>> pending{{&with_fffd, &with_fffe}};
  while (!pending.empty()) {
    const auto [value, other] = pending.back();
    pending.pop_back();
    if (value->type() != other->type() || value->size() != other->size()) continue;
    if (value->is_string()) {
      mark_text(value->get_ref<std::string&>(), other->get_ref<const std::string&>());
    } else if (value->is_array()) {
      auto& elements = value->get_ref<Json::array_t&>();
      const auto& others = other->get_ref<const Json::array_t&>();
      for (std::size_t i = 0; i < elements.size(); ++i) pending.emplace_back(&elements[i], &others[i]);
    } else if (value->is_object()) {
      auto counterpart = other->get_ref<const Json::object_t&>().begin();
      bool names_differ = false;
      for (auto& member : value->get_ref<Json::object_t&>()) {
        names_differ = names_differ || member.first != counterpart->first;
        pending.emplace_back(&member.second, &(counterpart++)->second);
      }
      if (names_differ) renamed.emplace_back(value, other);
    }
  }
  // Deepest first: rebuilding an object moves its members, and only objects
  // found after it (inside it) can lie among them.
  for (auto it = renamed.rbegin(); it != renamed.rend(); ++it) {
    const auto [value, other] = *it;
    Json::object_t marked;
    // At its final size from the start: a growing object copies its members.
    marked.reserve(value->size());
    auto counterpart = other->get_ref<const Json::object_t&>().begin();
    for (auto& member : value->get_ref<Json::object_t&>()) {
      std::string name = member.first;
      mark_text(name, (counterpart++)->first);
      // Two names that the marks make one: the later value wins, as when a message repeats a name.
      Json& slot = marked[name];
      wipe_strings(slot);
      slot = std::move(member.second);
    }
    *value = std::move(marked);
  }
}

// The page's message, or a discarded value with the reader's description of
// the fault. A lone surrogate is no fault here: its string carries the mark
// instead, so the request still gets its one answer. The reader refuses every
// lone surrogate escape, so a message with one is read with the stand-ins
// first, and as it is only to say where it fails.
Json parse_message(std::string_view text, std::string& fault) {
  const ZeroFreedBlocks zeroed;  // the reader's outgrown and final token buffers hold pieces of the key
  if (auto with_fffd = replace_lone_surrogates(text, "\\ufffd")) {
    auto with_fffe = replace_lone_surrogates(text, "\\ufffe");
    auto read_or_discarded = [](std::string_view marked) {
      auto value = read_json(marked);
      return value ? std::move(*value) : Json(Json::value_t::discarded);
    };
    Json first = read_or_discarded(*with_fffd);
    Json second = read_or_discarded(*with_fffe);
    const bool read = !first.is_discarded() && !second.is_discarded();
    if (read) mark_lone_surrogates(first, second);
    // The message may carry the OpenAI key: these copies are ours to wipe.
    wipe(*with_fffd);
    wipe(*with_fffe);
    wipe_strings(second);
    if (read) return first;
    wipe_strings(first);
  }
  auto message = read_json(text);
  if (message) return std::move(*message);
  // Not the reader's own text: it quotes the message, which may hold the key.
  fault = message.error().number_out_of_range
              ? "the message holds a number beyond the range of a double"
              : fmt::format("the message is not JSON (the reader stopped at byte {})", message.error().byte);
  return Json(Json::value_t::discarded);
}

// A request may carry the OpenAI key (test_and_save_openai_key): the parsed
// copies are wiped however the request ends. A command that runs later keeps
// a copy of its own arguments, and wipes it itself.
class WipedOnExit {
 public:
  WipedOnExit(Json& message, Json& args) : message_(message), args_(args) {}
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;
  ~WipedOnExit() {
    wipe_strings(message_);
    wipe_strings(args_);
  }

 private:
  Json& message_;
  Json& args_;
};

}  // namespace

// Shared with the answers and events still on their way to the main thread, so
// a late one finds out that the bridge or the page it was meant for is gone.
struct PageBridge::State {
  CommandHandler& commands;
  EventLoop& loop;
  std::function<void(const AppNotice&)> notice;

  // Main thread only, from here to the mutex.
  PageChannel* channel = nullptr;
  std::uint64_t page_generation = 0;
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

  State(CommandHandler& c, EventLoop& l, std::function<void(const AppNotice&)> n)
      : commands(c), loop(l), notice(std::move(n)) {}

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

PageBridge::PageBridge(CommandHandler& commands, EventLoop& loop, std::function<void(const AppNotice&)> notice)
    : state_(std::make_shared<State>(commands, loop, std::move(notice))) {}

PageBridge::~PageBridge() = default;

void PageBridge::attach(PageChannel* channel) { state_->channel = channel; }

void PageBridge::page_loading() {
  ++state_->page_generation;
  state_->listeners.clear();
  // The new page asks for the whole list itself.
  state_->outgoing.clear();
}

void PageBridge::on_unreadable_message(std::string_view why) { state_->notice(AppNotice::request_unreadable(why)); }

void PageBridge::on_message(std::string_view text) {
  std::string fault;
  Json message = parse_message(text, fault);
  // Without a usable id there is nobody to answer: only the log can tell.
  auto unanswerable = [&](std::string_view why) { on_unreadable_message(why); };
  if (message.is_discarded()) return unanswerable(fault);
  if (!message.is_object()) return unanswerable("the message is not a JSON object");
  Json args;
  const WipedOnExit wiped(message, args);
  auto id_it = message.find("id");
  if (id_it == message.end() || !id_it->is_number_integer() || id_it->get<std::int64_t>() <= 0) {
    return unanswerable("the message has no positive integer `id`");
  }
  const std::int64_t id = id_it->get<std::int64_t>();

  State& state = *state_;
  const std::uint64_t generation = state.page_generation;
  // Taken before the command runs: whatever it reads already holds every event up to here.
  const std::uint64_t mark = state.mark();
  auto fail = [&](std::string why) { state.settle(generation, id, false, to_json_text(Json(std::move(why))), mark); };

  auto cmd_it = message.find("cmd");
  if (cmd_it == message.end() || !cmd_it->is_string()) return fail("malformed request: `cmd` must be a string");
  // No command's name holds a lone surrogate; U+FFFD shows where it stood in the "not found" answer.
  std::string cmd = std::move(cmd_it->get_ref<std::string&>());
  for (std::size_t at = cmd.find(kLoneSurrogateMark); at != std::string::npos; at = cmd.find(kLoneSurrogateMark, at)) {
    cmd.replace(at, kLoneSurrogateMark.size(), "\xEF\xBF\xBD");
  }
  auto args_it = message.find("args");
  args = (args_it == message.end() || args_it->is_null()) ? Json::object() : std::move(*args_it);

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
