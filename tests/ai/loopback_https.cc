#include "ai/loopback_https.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <stdexcept>

#include "base/unique_fd.h"

#if defined(__SANITIZE_THREAD__)
// The test server runs in Debian's cpp-httplib, which is not built for
// ThreadSanitizer: the synchronisation inside it is invisible, so its own
// memory accesses look like races. Only that library's calls are silenced.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }
#endif

namespace qv::testing_support {
namespace {

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("test certificate step failed: " + command);
}

// A CA and a certificate for 127.0.0.1 signed by it, with P-256 keys (fast to make).
void make_certificates(const std::filesystem::path& folder) {
  const std::string openssl = QV_OPENSSL_TOOL;
  const auto in = [&](const char* name) { return (folder / name).string(); };
  write_file(folder / "server.ext",
             "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  run(fmt::format("'{}' req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                  "-subj '/CN=Quorvik test CA' -addext 'basicConstraints=critical,CA:TRUE' "
                  "-addext 'keyUsage=critical,keyCertSign' -keyout '{}' -out '{}' 2>/dev/null",
                  openssl, in("ca.key"), in("ca.pem")));
  run(fmt::format("'{}' req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=127.0.0.1' "
                  "-keyout '{}' -out '{}' 2>/dev/null",
                  openssl, in("server.key"), in("server.csr")));
  run(fmt::format("'{}' x509 -req -in '{}' -CA '{}' -CAkey '{}' -CAcreateserial -days 2 -extfile '{}' -out '{}' "
                  "2>/dev/null",
                  openssl, in("server.csr"), in("ca.pem"), in("ca.key"), in("server.ext"), in("server.pem")));
}

}  // namespace

LoopbackHttps::LoopbackHttps(Handler handler) : ca_(folder_.file("ca.pem")), handler_(std::move(handler)) {
  // A client that gives up mid-answer must not end the test process.
  ::signal(SIGPIPE, SIG_IGN);
  make_certificates(folder_.path());
  const std::string cert = folder_.file("server.pem").string();
  const std::string key = folder_.file("server.key").string();
  server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  if (!server_->is_valid()) throw std::runtime_error("the loopback server cannot use its certificate");
  const auto route = [this](const httplib::Request& request, httplib::Response& response) {
    handle(request, response);
  };
  // As real servers do: the answer's header and body leave at once, instead of
  // the body waiting for the client's delayed acknowledgement of the header.
  server_->set_tcp_nodelay(true);
  server_->Get(".*", route);
  server_->Post(".*", route);
  const int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("the loopback server cannot bind");
  port_ = static_cast<std::uint16_t>(port);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing until the loop runs, so a server stopped at once
  // would never end.
  for (int waited = 0; !server_->is_running(); ++waited) {
    if (waited == 10'000) throw std::runtime_error("the loopback server does not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

LoopbackHttps::~LoopbackHttps() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  server_->stop();
  thread_.join();
}

std::string LoopbackHttps::base_url() const { return fmt::format("https://127.0.0.1:{}", port_); }

void LoopbackHttps::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<SeenRequest> LoopbackHttps::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

bool LoopbackHttps::wait_for_stop(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return stopped_.wait_for(lock, limit, [this] { return stopping_; });
}

bool LoopbackHttps::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void LoopbackHttps::handle(const httplib::Request& request, httplib::Response& response) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    seen_.push_back({request.method, request.path, request.headers, request.body});
    handler = handler_;
  }
  handler(request, response);
}

LoopbackHttps::Handler respond(int status, std::string body) {
  return [status, body = std::move(body)](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_content(body, "application/json");
  };
}

std::uint16_t closed_loopback_port() {
  const UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

}  // namespace qv::testing_support
