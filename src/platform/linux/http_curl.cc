#include "platform/linux/http_curl.h"

#include <curl/curl.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stop_token>

#include "base/secret_memory.h"
#include "base/unique_handle.h"
#include "platform/linux/thread_traces.h"

namespace qv::linux_shell {

using ai::header_value_allowed;
using ai::HttpAnswer;
using ai::HttpFailure;
using ai::HttpHeader;
using ai::HttpMethod;
using ai::HttpRequest;
using ai::ReadBody;

namespace {

using EasyHandle = UniqueHandle<CURL, curl_easy_cleanup>;
using HeaderList = UniqueHandle<curl_slist, curl_slist_free_all>;

// curl copies the Authorization header into buffers of its own (the header
// list's nodes, the request it writes, its connection's buffers). Every block
// it frees or moves is zeroed first, so the key does not outlive the exchange
// in memory that curl gave back.
void wipe_block(void* block) {
  if (block != nullptr) wipe_bytes({static_cast<std::byte*>(block), malloc_usable_size(block)});
}

void wiping_free(void* block) {
  wipe_block(block);
  std::free(block);
}

void* wiping_realloc(void* block, std::size_t size) {
  if (block == nullptr) return std::malloc(size);
  if (size == 0) {
    wiping_free(block);
    return nullptr;
  }
  const std::size_t had = malloc_usable_size(block);
  if (size <= had) return block;
  void* moved = std::malloc(size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, had);
  wiping_free(block);
  return moved;
}

char* curl_strdup(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}


// What the callbacks learn while one exchange runs.
struct Progress {
  ReadBody read_body;
  std::size_t max_body_bytes;
  std::optional<std::uint16_t> status;  // the final answer's, once its status line arrived
  std::string body;
};

bool is_2xx(std::uint16_t status) { return status >= 200 && status <= 299; }

// The status of a status line ("HTTP/1.1 200 OK", "HTTP/2 401 "); nullopt for
// any other header line.
std::optional<std::uint16_t> status_of_line(std::string_view line) {
  if (!line.starts_with("HTTP/")) return std::nullopt;
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return std::nullopt;
  std::uint16_t status = 0;
  const char* first = line.data() + space + 1;
  const auto [end, error] = std::from_chars(first, first + 3, status);
  if (error != std::errc() || end != first + 3) return std::nullopt;
  return status;
}

// Returning fewer bytes than given makes curl abort the transfer: that is how an
// answer is dropped as soon as its status shows its body is not wanted.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& progress = *static_cast<Progress*>(user);
  const std::string_view line(data, size * count);
  if (const auto status = status_of_line(line)) {
    if (*status < 200) return line.size();  // 1xx answers come before the real one
    progress.status = *status;
    if (progress.read_body != ReadBody::kOn2xx || !is_2xx(*status)) return 0;
  }
  return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& progress = *static_cast<Progress*>(user);
  const std::size_t length = size * count;
  if (length > progress.max_body_bytes - progress.body.size()) return 0;
  progress.body.append(data, length);
  return length;
}

HttpFailure failure_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::kTimedOut;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      return HttpFailure::kCannotConnect;
    default:
      return HttpFailure::kOther;
  }
}

// Appends "name: value"; false when curl could not allocate. curl's copy is
// wiped when the list is freed.
bool append_header(HeaderList& list, std::string line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  wipe(line);
  if (grown == nullptr) return false;
  static_cast<void>(list.release());
  list.reset(grown);
  return true;
}

template <typename Value>
bool set(CURL* handle, CURLoption option, Value value) {
  return curl_easy_setopt(handle, option, value) == CURLE_OK;
}

// Lets a stop request cut the exchange's connection from another thread.
// curl_easy_perform looks at its callbacks only about once a second while a
// server stays silent, and quitting must not wait for that; a connection shut
// down under it ends the transfer at once.
class ConnectionCutter {
 public:
  static curl_socket_t open(void* self, curlsocktype, curl_sockaddr* address) {
    auto* cutter = static_cast<ConnectionCutter*>(self);
    std::lock_guard guard(cutter->lock_);
    if (cutter->cut_) return CURL_SOCKET_BAD;
    cutter->socket_ = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return cutter->socket_;
  }

  static int close(void* self, curl_socket_t socket) {
    auto* cutter = static_cast<ConnectionCutter*>(self);
    std::lock_guard guard(cutter->lock_);
    // Under the lock, so a cut never reaches a number the system gave out again.
    if (cutter->socket_ == socket) cutter->socket_ = CURL_SOCKET_BAD;
    return ::close(socket);
  }

  void cut() {
    std::lock_guard guard(lock_);
    cut_ = true;
    if (socket_ != CURL_SOCKET_BAD) ::shutdown(socket_, SHUT_RDWR);
  }

 private:
  std::mutex lock_;
  curl_socket_t socket_ = CURL_SOCKET_BAD;
  bool cut_ = false;
};

// curl_easy_perform, except that a stop request ends the transfer at once.
// The cutter must outlive the handle: curl closes the connection through it.
std::expected<CURLcode, HttpFailure> perform(CURL* curl, ConnectionCutter& cutter, std::stop_token stop) {
  const bool hooked = set(curl, CURLOPT_OPENSOCKETFUNCTION, &ConnectionCutter::open) &&
                      set(curl, CURLOPT_OPENSOCKETDATA, &cutter) &&
                      set(curl, CURLOPT_CLOSESOCKETFUNCTION, &ConnectionCutter::close) &&
                      set(curl, CURLOPT_CLOSESOCKETDATA, &cutter);
  if (!hooked) return std::unexpected(HttpFailure::kClientNotBuilt);
  const std::stop_callback on_stop(stop, [&cutter] { cutter.cut(); });
  const CURLcode result = curl_easy_perform(curl);
  if (stop.stop_requested()) return std::unexpected(HttpFailure::kStopped);
  return result;
}

}  // namespace

CurlHttp::CurlHttp(std::optional<std::filesystem::path> ca_bundle)
    : library_ready_([] {
        // Once per process, before any handle exists.
        static const bool ready = curl_global_init_mem(CURL_GLOBAL_DEFAULT, std::malloc, wiping_free, wiping_realloc,
                                                       curl_strdup, std::calloc) == CURLE_OK;
        return ready;
      }()) {
  if (ca_bundle) ca_bundle_ = ca_bundle->string();
}

std::expected<HttpAnswer, HttpFailure> CurlHttp::exchange(const HttpRequest& request) {
  // Declared first, so it runs once curl has freed everything: the request
  // went through the registers and maybe onto the stack on its way to TLS.
  const ThreadTracesWipe wiped;
  for (const HttpHeader& header : request.headers) {
    if (!header_value_allowed(header.value)) return std::unexpected(HttpFailure::kInvalidRequest);
  }
  if (!library_ready_) return std::unexpected(HttpFailure::kClientNotBuilt);
  ConnectionCutter cutter;
  EasyHandle handle(curl_easy_init());
  if (!handle) return std::unexpected(HttpFailure::kClientNotBuilt);
  CURL* curl = handle.get();

  HeaderList headers;
  bool built = append_header(headers, "Accept: */*");
  for (const HttpHeader& header : request.headers) {
    built = built && append_header(headers, header.name + ": " + header.value);
  }
  // curl would otherwise ask a large POST to wait for "100 Continue".
  if (request.method == HttpMethod::kPost) built = built && append_header(headers, "Expect:");

  Progress progress{request.read_body, request.max_body_bytes, std::nullopt, {}};
  built = built && set(curl, CURLOPT_URL, request.url.c_str()) &&
          set(curl, CURLOPT_PROTOCOLS_STR, "https") && set(curl, CURLOPT_NOSIGNAL, 1L) &&
          set(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count())) &&
          set(curl, CURLOPT_FOLLOWLOCATION, 0L) && set(curl, CURLOPT_SSL_VERIFYPEER, 1L) &&
          set(curl, CURLOPT_SSL_VERIFYHOST, 2L) && set(curl, CURLOPT_HTTPHEADER, headers.get()) &&
          set(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) && set(curl, CURLOPT_FORBID_REUSE, 1L) &&
          set(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes)) &&
          set(curl, CURLOPT_HEADERFUNCTION, on_header) && set(curl, CURLOPT_HEADERDATA, &progress) &&
          set(curl, CURLOPT_WRITEFUNCTION, on_body) && set(curl, CURLOPT_WRITEDATA, &progress);
  if (ca_bundle_) built = built && set(curl, CURLOPT_CAINFO, ca_bundle_->c_str());
  if (request.method == HttpMethod::kPost) {
    built = built && set(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())) &&
            set(curl, CURLOPT_POSTFIELDS, request.body.data());
  } else {
    built = built && set(curl, CURLOPT_HTTPGET, 1L);
  }
  if (!built) return std::unexpected(HttpFailure::kClientNotBuilt);

  const auto performed = perform(curl, cutter, request.stop);
  if (!performed) return std::unexpected(performed.error());
  const CURLcode result = *performed;
  if (!progress.status) return std::unexpected(failure_of(result));
  HttpAnswer answer{*progress.status, std::nullopt};
  if (result == CURLE_OK && request.read_body == ReadBody::kOn2xx && is_2xx(answer.status)) {
    answer.body = std::move(progress.body);
  }
  return answer;
}

}  // namespace qv::linux_shell
