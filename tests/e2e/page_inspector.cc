/*
 * Speaks just enough HTTP and WebSocket over loopback to run script in a page through WebKit's
 * inspector. connect has to succeed first: it polls the target listing for the page's path,
 * upgrades a second connection on that path and learns the target id, which evaluate puts into its
 * requests. evaluate sends one request and reads messages until the reply with its id arrives;
 * invoke builds on it, starting a command and then polling for the answer. Bytes received but not
 * yet used stay in pending_, which the handshake and the frame reader share.
 */
#include "e2e/page_inspector.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <string_view>
#include <thread>

#include <fmt/format.h>

namespace qv::e2e {
namespace {

using namespace std::chrono_literals;

// The first "/socket/<n>/<m>/WebPage" in the inspector's target listing.
std::optional<std::string> web_page_path(std::string_view listing) {
  constexpr std::string_view kStart = "/socket/", kEnd = "/WebPage";
  // A path that fails the check, such as one ending in another kind of target, only moves the
  // search on to the next "/socket/".
  for (auto at = listing.find(kStart); at != std::string_view::npos; at = listing.find(kStart, at + 1)) {
    std::size_t i = at + kStart.size();
    bool ok = true;
    for (int part = 0; part < 2 && ok; ++part) {
      const std::size_t digits = i;
      while (i < listing.size() && std::isdigit(static_cast<unsigned char>(listing[i])) != 0) ++i;
      // The slash after the first number is consumed, the one after the second is not, because
      // kEnd begins with it. For "/socket/1/23/WebPage" the parts read "1" and "23", and i is left
      // on the slash before WebPage.
      ok = i > digits && i < listing.size() && (part == 1 || listing[i++] == '/');
    }
    if (ok && listing.substr(i, kEnd.size()) == kEnd) return std::string(listing.substr(at, i + kEnd.size() - at));
  }
  return std::nullopt;
}

// Returns a connected descriptor that the caller must close, or -1.
int connect_loopback(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  // A page command may wait on its own server; nothing here waits longer.
  timeval timeout{10, 0};
  // The limit holds for each recv, not for a whole message. When it runs out recv returns -1,
  // which the read loops here treat like a closed connection.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // connection into an error return; otherwise SIGPIPE could end the test process.
    const ssize_t written = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The inspector server's target list: an HTML page whose Inspect buttons name
// each target's WebSocket path.
std::optional<std::string> page_socket_path(std::uint16_t port) {
  const int fd = connect_loopback(port);
  if (fd < 0) return std::nullopt;
  std::string page;
  // With "Connection: close" the end of the stream marks the end of the page, so the loop below
  // needs no Content-Length.
  if (write_all(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")) {
    std::array<char, 4096> chunk{};
    ssize_t got = 0;
    while ((got = recv(fd, chunk.data(), chunk.size(), 0)) > 0) page.append(chunk.data(), static_cast<std::size_t>(got));
  }
  close(fd);
  return web_page_path(page);
}

}  // namespace

PageInspector::~PageInspector() {
  if (fd_ >= 0) close(fd_);
}

std::uint16_t PageInspector::free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port is still 0 here, which lets the kernel pick a free one; getsockname then reads back
  // its choice.
  bind(fd, reinterpret_cast<const sockaddr*>(&address), size);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

std::string PageInspector::server_address(std::uint16_t port) { return fmt::format("127.0.0.1:{}", port); }

bool PageInspector::connect(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<std::string> path;
  // The server may not be listening yet, or may not list the page yet; both give nullopt and
  // another try.
  while (!(path = page_socket_path(port_))) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  if (!open_socket(*path)) return false;
  // The page's target is announced first.
  while (target_.empty()) {
    const std::optional<std::string> message = receive_text();
    if (!message) return false;
    const Json event = Json::parse(*message, nullptr, false);
    // Other events are skipped. An announcement without an id leaves target_ empty, so the wait
    // goes on.
    if (event.value("method", "") == "Target.targetCreated") {
      target_ = event["params"]["targetInfo"].value("targetId", "");
    }
  }
  // A failed evaluation gives nullopt, which also differs from true, so it is retried like a page
  // that is still loading.
  while (evaluate("typeof window.__QUORVIK__ === 'object' && document.readyState === 'complete'") != Json(true)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

bool PageInspector::open_socket(const std::string& path) {
  fd_ = connect_loopback(port_);
  if (fd_ < 0) return false;
  const std::string upgrade = fmt::format(
      "GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
      path, port_);
  if (!write_all(fd_, upgrade)) return false;
  std::array<char, 4096> chunk{};
  while (pending_.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = recv(fd_, chunk.data(), chunk.size(), 0);
    if (got <= 0) return false;
    pending_.append(chunk.data(), static_cast<std::size_t>(got));
  }
  if (!pending_.starts_with("HTTP/1.1 101")) return false;
  // The server may send its first frames together with the response header. Only the header is
  // dropped, so read_exact finds those frames in pending_.
  pending_.erase(0, pending_.find("\r\n\r\n") + 4);
  return true;
}

bool PageInspector::send_text(const std::string& text) {
  // A client's frames are masked; the mask itself may be anything.
  constexpr std::array<unsigned char, 4> kMask{0x12, 0x34, 0x56, 0x78};
  // 0x81 is the final-fragment bit plus opcode 1, text: each message goes out as a single frame.
  std::string frame(1, '\x81');
  if (text.size() < 126) {
    frame += static_cast<char>(0x80 | text.size());
  } else if (text.size() <= 0xFFFF) {
    // The 0x80 bit says a mask follows, and 126 says the length is in the next two bytes, high
    // byte first. A text of 300 bytes gives FE 01 2C.
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(text.size() >> 8);
    frame += static_cast<char>(text.size() & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((text.size() >> shift) & 0xFF);
  }
  frame.append(reinterpret_cast<const char*>(kMask.data()), kMask.size());
  for (std::size_t i = 0; i < text.size(); ++i) frame += static_cast<char>(text[i] ^ kMask[i % 4]);
  return write_all(fd_, frame);
}

// Takes exactly `bytes` bytes off the front of pending_, receiving only when too few are there. On
// failure `into` is untouched and what did arrive stays in pending_.
bool PageInspector::read_exact(std::string& into, std::size_t bytes) {
  std::array<char, 65536> chunk{};
  while (pending_.size() < bytes) {
    const ssize_t got = recv(fd_, chunk.data(), chunk.size(), 0);
    if (got <= 0) return false;
    pending_.append(chunk.data(), static_cast<std::size_t>(got));
  }
  into = pending_.substr(0, bytes);
  pending_.erase(0, bytes);
  return true;
}

std::optional<std::string> PageInspector::receive_text() {
  std::string message;
  for (;;) {
    std::string head;
    if (!read_exact(head, 2)) return std::nullopt;
    const auto first = static_cast<unsigned char>(head[0]);
    // The low seven bits are the length itself up to 125; 126 and 127 announce a length of 2 or 8
    // bytes. Bytes 01 2C then give 1 * 256 + 44 = 300.
    std::uint64_t length = static_cast<unsigned char>(head[1]) & 0x7F;
    if (length >= 126) {
      std::string extended;
      if (!read_exact(extended, length == 126 ? 2 : 8)) return std::nullopt;
      length = 0;
      for (char byte : extended) length = (length << 8) | static_cast<unsigned char>(byte);
    }
    std::string payload;
    // The payload is read before the opcode is looked at, so a skipped frame is still consumed
    // whole and the next read starts at a frame header.
    if (!read_exact(payload, length)) return std::nullopt;
    const unsigned opcode = first & 0x0F;
    if (opcode == 0x8) return std::nullopt;  // closed
    // Control frames may come between the fragments of a message, so what has been gathered so far
    // is kept.
    if (opcode != 0x1 && opcode != 0x0) continue;  // ping, pong
    message += payload;
    if ((first & 0x80) != 0) return message;
  }
}

std::optional<Json> PageInspector::evaluate(std::string_view expression) {
  if (fd_ < 0 || target_.empty()) return std::nullopt;
  const int id = next_id_++;
  const Json inner{{"id", id},
                   {"method", "Runtime.evaluate"},
                   {"params", {{"expression", expression}, {"returnByValue", true}}}};
  // The page's request travels as a JSON string inside a request to the inspector, so the reply is
  // unwrapped in two parses as well.
  const Json outer{{"id", id},
                   {"method", "Target.sendMessageToTarget"},
                   {"params", {{"targetId", target_}, {"message", inner.dump()}}}};
  if (!send_text(outer.dump())) return std::nullopt;
  for (;;) {
    const std::optional<std::string> message = receive_text();
    if (!message) return std::nullopt;
    const Json event = Json::parse(*message, nullptr, false);
    if (event.value("method", "") != "Target.dispatchMessageFromTarget") continue;
    const Json reply = Json::parse(event["params"].value("message", ""), nullptr, false);
    // Events carry no id and read as 0, which never matches since ids start at 1. A late reply to
    // an earlier evaluation that gave up is passed over too.
    if (!reply.is_object() || reply.value("id", 0) != id) continue;
    const Json& result = reply["result"];
    if (!result.is_object() || result.value("wasThrown", false)) return std::nullopt;
    // A result without a value, such as undefined, becomes JSON null, which callers can tell from
    // the nullopt of a failure.
    return result["result"].value("value", Json());
  }
}

std::optional<Json> PageInspector::invoke(std::string_view command, const Json& args,
                                          std::chrono::milliseconds limit) {
  // Each call has its own slot on the page, so a late answer to one call can't be taken for
  // another's.
  const int call = next_call_++;
  // The answer is parked on the page and fetched by later evaluations.
  const std::string start = fmt::format(
      "(() => {{ const parked = (window.__e2eAnswers = window.__e2eAnswers || {{}}); "
      "window.__QUORVIK__.invoke({}, {}).then((value) => {{ parked[{}] = {{ ok: true, value }}; }}, "
      "(value) => {{ parked[{}] = {{ ok: false, value }}; }}); return true; }})()",
      Json(command).dump(), args.dump(), call, call);
  // The script returns true without waiting for the promise; nullopt here means it threw or the
  // connection failed.
  if (evaluate(start) != Json(true)) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::string fetch = fmt::format("JSON.stringify(window.__e2eAnswers[{}] ?? null)", call);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::optional<Json> parked = evaluate(fetch);
    if (!parked || !parked->is_string()) return std::nullopt;
    if (*parked != "null") return Json::parse(parked->get<std::string>());
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

}  // namespace qv::e2e
