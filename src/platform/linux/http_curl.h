// File: platform/linux/http_curl.h
//
// HttpPort over libcurl: a new easy handle, and so a new connection, for every
// exchange; https only; certificate and host name checks on; one total
// time-out; no redirects; no User-Agent.
//
// Example:
//   CurlHttp http;                                   // the system's trusted CAs
//   CurlHttp test_http("/tmp/test-ca.pem");          // a loopback server's own CA
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ai/http_port.h"

namespace qv::linux_shell {

class CurlHttp final : public ai::HttpPort {
 public:
  // `ca_bundle`: a PEM file of the certificate authorities to trust instead of
  // the system's.
  explicit CurlHttp(std::optional<std::filesystem::path> ca_bundle = std::nullopt);

  // HttpPort overrides:
  std::expected<ai::HttpAnswer, ai::HttpFailure> exchange(const ai::HttpRequest& request) override;

 private:
  std::optional<std::string> ca_bundle_;
  bool library_ready_;
};

}  // namespace qv::linux_shell
