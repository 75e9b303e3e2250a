// File: ai/loopback_https.h
//
// A loopback HTTPS server for one test, so the OpenAI client is tested over
// real TLS with certificate and host checks on. A certificate authority and a
// server certificate for 127.0.0.1 are made for each server by the openssl
// tool; clients trust them through ca_bundle(). The test decides every answer
// with a handler, including answers that never come or never end.
//
// Example:
//   LoopbackHttps server(respond(401, ""));
//   CurlHttp http(server.ca_bundle());
//   OpenAiClient openai(http, {server.base_url()});
//   server.requests().size();   // what reached the server
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace qv::testing_support {

struct SeenRequest {
  std::string method;
  std::string path;
  httplib::Headers headers;
  std::string body;
};

class LoopbackHttps {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit LoopbackHttps(Handler handler);
  // Releases handlers waiting in wait_for_stop(), then stops the server.
  ~LoopbackHttps();
  LoopbackHttps(const LoopbackHttps&) = delete;
  LoopbackHttps& operator=(const LoopbackHttps&) = delete;

  // "https://127.0.0.1:<port>"
  std::string base_url() const;
  std::uint16_t port() const { return port_; }
  // The PEM file of the authority that signed the server's certificate.
  const std::filesystem::path& ca_bundle() const { return ca_; }

  // Replaces the handler for the requests that follow.
  void set_handler(Handler handler);
  std::vector<SeenRequest> requests() const;

  // For handlers that hold their connection open: blocks until the server
  // stops or `limit` passes; true when it stops.
  bool wait_for_stop(std::chrono::milliseconds limit = std::chrono::minutes(5)) const;
  bool stopping() const;

 private:
  void handle(const httplib::Request& request, httplib::Response& response);

  TempFolder folder_;
  std::filesystem::path ca_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::uint16_t port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable stopped_;
  bool stopping_ = false;
  Handler handler_;
  std::vector<SeenRequest> seen_;
};

// Answers with this status and body (with a Content-Length).
LoopbackHttps::Handler respond(int status, std::string body);

// A loopback port that nothing listens on.
std::uint16_t closed_loopback_port();

}  // namespace qv::testing_support
