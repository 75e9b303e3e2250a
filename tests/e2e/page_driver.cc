/*
 * Drives a page in another process through its remote inspector on a loopback port. connect()
 * finds the page in an HTTP listing, opens its web socket and waits until a message names the
 * page's target; evaluations are possible from then on. eval() sends a numbered request,
 * on_message() files the answer under that number, and eval() picks it up; wait_for() and invoke()
 * are loops around eval(). The callbacks run while the spin functions turn the main loop, so
 * answers arrive during those waits and the shared state needs no lock.
 */
#include "e2e/page_driver.h"

#include <fmt/format.h>

#include "platform/gtk_test_support.h"

namespace qv::e2e {

using testing_support::spin_for;
using testing_support::spin_until;

PageDriver::PageDriver() : session_(soup_session_new()) {}

PageDriver::~PageDriver() {
  disconnect();
  g_object_unref(session_);
}

// The socket path of the first page the inspector lists ("/socket/1/1/WebPage"),
// or empty while it lists none.
std::string PageDriver::listed_page(int port) {
  struct Listing {
    bool done = false;
    std::string body;
  } listing;
  SoupMessage* request = soup_message_new("GET", fmt::format("http://127.0.0.1:{}/", port).c_str());
  soup_session_send_and_read_async(
      session_, request, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* session, GAsyncResult* result, gpointer data) {
        auto* l = static_cast<Listing*>(data);
        // A failed request leaves the body empty but still ends the wait, so it looks like a
        // listing without pages and connect() tries again.
        if (GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(session), result, nullptr)) {
          gsize size = 0;
          const char* text = static_cast<const char*>(g_bytes_get_data(body, &size));
          l->body.assign(text, size);
          g_bytes_unref(body);
        }
        l->done = true;
      },
      &listing);
  g_object_unref(request);
  spin_until([&] { return listing.done; }, std::chrono::seconds(30));
  // The path runs up to the single quote that closes it: '/socket/1/1/WebPage' gives
  // /socket/1/1/WebPage. Without a closing quote the result is empty, the same as no page.
  const std::size_t start = listing.body.find("/socket/");
  if (start == std::string::npos) return {};
  const std::size_t end = listing.body.find('\'', start);
  return end == std::string::npos ? std::string() : listing.body.substr(start, end - start);
}

// `limit` covers the wait for a listed page. Opening the socket and receiving the target may take
// up to 30 seconds each on top of it.
bool PageDriver::connect(int port, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A connection announces the pages that exist when it opens: wait until the
  // page is listed, then open one.
  std::string path;
  while ((path = listed_page(port)).empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    spin_for(std::chrono::milliseconds(200));
  }
  struct Attempt {
    PageDriver* driver;
    bool done = false;
    SoupWebsocketConnection* socket = nullptr;
  } attempt{this};
  SoupMessage* request = soup_message_new("GET", fmt::format("ws://127.0.0.1:{}{}", port, path).c_str());
  soup_session_websocket_connect_async(
      session_, request, nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* session, GAsyncResult* result, gpointer data) {
        auto* a = static_cast<Attempt*>(data);
        a->socket = soup_session_websocket_connect_finish(SOUP_SESSION(session), result, nullptr);
        // At once: the announcement is the first frame, which may be read
        // before the loop below looks again.
        if (a->socket != nullptr) g_signal_connect(a->socket, "message", G_CALLBACK(on_message), a->driver);
        a->done = true;
      },
      &attempt);
  g_object_unref(request);
  spin_until([&] { return attempt.done; }, std::chrono::seconds(30));
  socket_ = attempt.socket;
  if (socket_ == nullptr) return false;
  // Frames can be large (a page's whole DOM in an answer).
  soup_websocket_connection_set_max_incoming_payload_size(socket_, 0);
  // An open socket is not enough: eval() addresses its requests to target_, which on_message()
  // sets.
  return spin_until([&] { return !target_.empty(); }, std::chrono::seconds(30));
}

void PageDriver::disconnect() {
  if (socket_ == nullptr) return;
  // Goes before the close, so that no late message reaches a driver that is being destroyed.
  g_signal_handlers_disconnect_by_data(socket_, this);
  // The other side may have closed already, for instance when the program quit; then there is just
  // the reference to drop.
  if (soup_websocket_connection_get_state(socket_) == SOUP_WEBSOCKET_STATE_OPEN) {
    soup_websocket_connection_close(socket_, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
  }
  g_object_unref(socket_);
  socket_ = nullptr;
}

// Messages come in two layers: the envelope parsed first, and inside it, as a string, the page's
// own message. Replies to the envelope itself carry no method and fall through both branches.
void PageDriver::on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer self) {
  auto* driver = static_cast<PageDriver*>(self);
  if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(message, &size));
  // Parsing without exceptions turns a malformed frame into a non-object, which is dropped; a
  // throw would have to pass through GLib's C code.
  const Json outer = Json::parse(std::string_view(data, size), nullptr, false);
  if (!outer.is_object()) return;
  const std::string method = outer.value("method", "");
  if (method == "Target.targetCreated") {
    const Json& info = outer["params"]["targetInfo"];
    // Targets of other types are ignored. A later page target replaces the earlier one.
    if (info.value("type", "") == "page") driver->target_ = info.value("targetId", "");
  } else if (method == "Target.dispatchMessageFromTarget") {
    const Json inner = Json::parse(outer["params"].value("message", ""), nullptr, false);
    // Messages without an id are events, not answers. An answer that comes after eval() gave up
    // stays here unread, as its number is not used again.
    if (inner.is_object() && inner.contains("id")) driver->answers_[inner["id"].get<int>()] = inner;
  }
}

void PageDriver::send(const Json& message) {
  soup_websocket_connection_send_text(socket_, message.dump().c_str());
}

std::expected<Json, std::string> PageDriver::eval(std::string_view expression, std::chrono::milliseconds limit) {
  if (socket_ == nullptr || target_.empty()) return std::unexpected("not connected to the page");
  const int id = next_id_++;
  // returnByValue asks for the result as JSON instead of a handle to an object in the page. The
  // request travels inside the envelope as a string, hence the inner dump() below.
  const Json inner = {{"id", id},
                      {"method", "Runtime.evaluate"},
                      {"params", {{"expression", expression}, {"returnByValue", true}}}};
  send({{"id", id}, {"method", "Target.sendMessageToTarget"},
        {"params", {{"targetId", target_}, {"message", inner.dump()}}}});
  if (!spin_until([&] { return answers_.contains(id); }, limit)) return std::unexpected("no answer from the page");
  const Json answer = std::move(answers_[id]);
  answers_.erase(id);
  // Two kinds of failure: `error` means the inspector rejected the request, wasThrown that the
  // script ran and threw.
  if (answer.contains("error")) return std::unexpected(answer["error"].dump());
  const Json& result = answer["result"];
  if (result.value("wasThrown", false)) return std::unexpected(result["result"].value("description", "thrown"));
  const Json& value = result["result"];
  // An undefined result has no value member and is returned as null.
  return value.contains("value") ? value["value"] : Json(nullptr);
}

// A failed evaluation counts as not yet true and is tried again. Just the JSON value true ends the
// wait, so an expression giving 1 or a string runs to the limit.
bool PageDriver::wait_for(std::string_view expression, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto value = eval(expression);
    if (value && *value == true) return true;
    spin_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::expected<Json, std::string> PageDriver::invoke(std::string_view command, const Json& args,
                                                    std::chrono::milliseconds limit) {
  const int call = next_call_++;
  // The command's promise outlives one evaluation: its answer is parked on the
  // page and fetched by later ones.
  const std::string start = fmt::format(
      "(() => {{ const parked = (window.__e2eAnswers = window.__e2eAnswers || {{}}); "
      "window.__QUORVIK__.invoke({}, {}).then((value) => {{ parked[{}] = {{ ok: true, value }}; }}, "
      "(value) => {{ parked[{}] = {{ ok: false, value }}; }}); return true; }})()",
      Json(command).dump(), args.dump(), call, call);
  if (auto started = eval(start); !started) return std::unexpected(started.error());
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::string fetch = fmt::format("JSON.stringify(window.__e2eAnswers[{}] ?? null)", call);
  while (std::chrono::steady_clock::now() < deadline) {
    auto parked = eval(fetch);
    if (!parked) return std::unexpected(parked.error());
    // "null" means nothing is parked yet. A command that answers null is parked as
    // {"ok":true,"value":null}, so the two cannot be confused.
    if (parked->is_string() && *parked != "null") return Json::parse(parked->get<std::string>());
    spin_for(std::chrono::milliseconds(20));
  }
  return std::unexpected(fmt::format("{} was not answered", command));
}

}  // namespace qv::e2e
