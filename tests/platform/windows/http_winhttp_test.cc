// The WinHTTP adapter under Wine against loopback sockets and two loopback
// HTTPS servers that https_fixture.sh runs on the Linux side: two with a
// certificate for "localhost" signed by a per-run authority that these tests add
// to the prefix's root store, one self-signed. Two answer GETs from files; the
// third records the one request it takes (the chat POST) so its bytes on the
// wire can be checked.
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ai/openai.h"
#include "platform/windows/http_winhttp.h"

namespace qv::win_shell {
namespace {

using namespace std::chrono_literals;
using ai::AiError;
using ai::HttpFailure;
using ai::HttpMethod;
using ai::HttpRequest;
using ai::ReadBody;

constexpr const wchar_t* kTestAuthority = L"Quorvik loopback test CA";

std::filesystem::path fixture_folder() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path() / "https-fixture";
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string fixture_port(const char* server) {
  std::string port = file_text(fixture_folder() / (std::string(server) + ".port"));
  while (!port.empty() && (port.back() == '\n' || port.back() == '\r')) port.pop_back();
  return port;
}

// The DER bytes of a PEM certificate of the fixture; empty when unreadable.
std::vector<BYTE> fixture_certificate(const char* file) {
  const std::string pem = file_text(fixture_folder() / file);
  DWORD size = 0;
  if (pem.empty() ||
      !CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
    return {};
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) return {};
  der.resize(size);
  return der;
}

// Puts the fixture's authority into the machine's root store of this Wine
// prefix; authorities of earlier runs go, so they do not pile up. Only ones
// that differ from this run's are deleted, so a second import never takes
// away the first.
void import_fixture_authority(const std::vector<BYTE>& der) {
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  ASSERT_NE(root, nullptr) << "cannot open the machine's root store: " << GetLastError();
  // Deleted after the search: deleting during it can make Wine's search start over.
  std::vector<PCCERT_CONTEXT> stale;
  PCCERT_CONTEXT found = nullptr;
  while ((found = CertFindCertificateInStore(root, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_STR_W, kTestAuthority,
                                             found)) != nullptr) {
    const bool current =
        found->cbCertEncoded == der.size() && std::equal(der.begin(), der.end(), found->pbCertEncoded);
    if (!current) stale.push_back(CertDuplicateCertificateContext(found));
  }
  for (PCCERT_CONTEXT old : stale) CertDeleteCertificateFromStore(old);
  EXPECT_TRUE(CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                               CERT_STORE_ADD_USE_EXISTING, nullptr))
      << GetLastError();
  // The registry store is written on commit; WinHTTP's chain checks read it there.
  EXPECT_TRUE(CertControlStore(root, 0, CERT_STORE_CTRL_COMMIT, nullptr)) << GetLastError();
  CertCloseStore(root, 0);
}

// The chain's trust errors by name, for a failure message.
std::string trust_errors(DWORD flags) {
  static constexpr std::pair<DWORD, const char*> kNames[] = {
      {CERT_TRUST_IS_NOT_TIME_VALID, "not time valid"},
      {CERT_TRUST_IS_REVOKED, "revoked"},
      {CERT_TRUST_IS_NOT_SIGNATURE_VALID, "signature not valid"},
      {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, "not valid for usage"},
      {CERT_TRUST_IS_UNTRUSTED_ROOT, "untrusted root"},
      {CERT_TRUST_IS_CYCLIC, "cyclic"},
      {CERT_TRUST_INVALID_EXTENSION, "invalid extension"},
      {CERT_TRUST_INVALID_BASIC_CONSTRAINTS, "invalid basic constraints"},
      {CERT_TRUST_INVALID_NAME_CONSTRAINTS, "invalid name constraints"},
      {CERT_TRUST_IS_PARTIAL_CHAIN, "partial chain"},
  };
  std::string names;
  for (const auto& [flag, name] : kNames) {
    if ((flags & flag) != 0) names += std::string(names.empty() ? "" : ", ") + name;
  }
  std::ostringstream text;
  text << "0x" << std::hex << flags << (names.empty() ? "" : " (" + names + ")");
  return text.str();
}

// Why WinHTTP would not trust the fixture's server certificate for
// "localhost" now; empty when it would. A chain engine of its own reads the
// root store afresh each time (the process's default engine keeps what it
// read first, and WinHTTP uses that one).
std::string localhost_distrust(const std::vector<BYTE>& server) {
  PCCERT_CONTEXT certificate =
      CertCreateCertificateContext(X509_ASN_ENCODING, server.data(), static_cast<DWORD>(server.size()));
  if (certificate == nullptr) return "server.pem is no certificate: " + std::to_string(GetLastError());
  CERT_CHAIN_ENGINE_CONFIG config{};
  // The first version of the structure: Wine refuses the newer sizes.
  config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveRoot);
  HCERTCHAINENGINE engine = nullptr;
  std::string why;
  if (!CertCreateCertificateChainEngine(&config, &engine)) {
    why = "no chain engine: " + std::to_string(GetLastError());
  } else {
    CERT_CHAIN_PARA chain_para{};
    chain_para.cbSize = sizeof(chain_para);
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (!CertGetCertificateChain(engine, certificate, nullptr, nullptr, &chain_para, 0, nullptr, &chain)) {
      why = "no chain: " + std::to_string(GetLastError());
    } else {
      SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
      ssl.cbSize = sizeof(ssl);
      ssl.dwAuthType = AUTHTYPE_SERVER;
      ssl.pwszServerName = const_cast<wchar_t*>(L"localhost");  // read only; the type is the API's
      CERT_CHAIN_POLICY_PARA policy{};
      policy.cbSize = sizeof(policy);
      policy.pvExtraPolicyPara = &ssl;
      CERT_CHAIN_POLICY_STATUS status{};
      status.cbSize = sizeof(status);
      if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status)) {
        why = "no SSL policy check: " + std::to_string(GetLastError());
      } else if (status.dwError != ERROR_SUCCESS) {
        std::ostringstream text;
        text << "SSL policy error 0x" << std::hex << status.dwError << ", chain status "
             << trust_errors(chain->TrustStatus.dwErrorStatus);
        why = text.str();
      }
      CertFreeCertificateChain(chain);
    }
    CertFreeCertificateChainEngine(engine);
  }
  CertFreeCertificateContext(certificate);
  return why;
}

// Trusts the fixture's authority and waits until the server's certificate
// chains to it for "localhost" as WinHTTP checks it, importing again while it
// does not (another process of the prefix may write the root store at the
// same moment).
void trust_fixture_authority() {
  const std::vector<BYTE> authority = fixture_certificate("ca.pem");
  ASSERT_FALSE(authority.empty()) << "no " << (fixture_folder() / "ca.pem").string()
                                  << ": was https_fixture.sh run?";
  const std::vector<BYTE> server = fixture_certificate("server.pem");
  ASSERT_FALSE(server.empty()) << "no " << (fixture_folder() / "server.pem").string();
  // Only a failing run waits this long.
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  std::string why;
  for (;;) {
    import_fixture_authority(authority);
    why = localhost_distrust(server);
    if (why.empty() || std::chrono::steady_clock::now() > give_up) break;
    Sleep(50);
  }
  ASSERT_EQ(why, "") << "the fixture's server certificate is not trusted for localhost after 30 s";
}

// A loopback TCP socket that listens and never answers; it tells whether
// anything tried to connect.
class SilentListener {
 public:
  SilentListener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(socket_, 4) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on loopback: " << WSAGetLastError();
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { close(); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  std::uint16_t port() const { return port_; }
  void close() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }
  bool connection_waiting() const {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    timeval now{0, 0};
    return ::select(0, &readable, nullptr, nullptr, &now) == 1;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
};

std::uint16_t closed_loopback_port() {
  SilentListener listener;
  const std::uint16_t port = listener.port();
  listener.close();
  return port;
}

class WinHttpTest : public testing::Test {
 protected:
  // Per test, not per suite: a failure here then fails the test instead of
  // skipping it.
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    trust_fixture_authority();
  }
  void TearDown() override { WSACleanup(); }

  static std::string trusted(std::string_view path = "") {
    return "https://localhost:" + fixture_port("trusted") + std::string(path);
  }

  ai::AiResult<void> check_key(const std::string& base_url, std::chrono::milliseconds timeout = 10s) {
    const ai::OpenAiClient openai(http_, {base_url, timeout, timeout});
    return openai.check_openai_key("sk-test");
  }

  // WinHTTP's error behind the exchange that just failed, for a failure message.
  static std::string winhttp_error() { return "WinHTTP error " + std::to_string(GetLastError()); }

  static HttpRequest get(std::string url, ReadBody read_body = ReadBody::kOn2xx) {
    HttpRequest request;
    request.method = HttpMethod::kGet;
    request.url = std::move(url);
    request.headers = {{"Authorization", "Bearer sk-test"}};
    request.total_timeout = 10s;
    request.read_body = read_body;
    return request;
  }

  WinHttp http_;
};

// A user behind a proxy reaches OpenAI through it: the session finds the
// proxy as Windows does for the user, not by WinHTTP's own default.
TEST(WinHttpSessionTest, FindsTheUsersProxyAsWindowsDoes) {
  DWORD access = 0;
  const HINTERNET session = open_winhttp_session(&access);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(access, static_cast<DWORD>(WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY));
  WinHttpCloseHandle(session);
}

TEST_F(WinHttpTest, KeyCheckAnswerByStatusNeverFollowingARedirect) {
  struct Case {
    const char* name;
    const char* base;
    ai::AiResult<void> want;
  };
  const Case cases[] = {
      {"200", "/ok", {}},
      {"401", "/unauthorized", std::unexpected(AiError::invalid_key())},
      {"403", "/forbidden", std::unexpected(AiError::invalid_key())},
      {"500", "/broken", std::unexpected(AiError::unexpected_status(500))},
      // Its Location is /ok/v1/models on the same server.
      {"302", "/moved", std::unexpected(AiError::unexpected_status(302))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_key(trusted(c.base)), c.want) << winhttp_error();
  }
}

TEST_F(WinHttpTest, NoConnectionOrNoAnswerIsOffline) {
  SilentListener silent;
  struct Case {
    const char* name;
    std::string base;
    std::chrono::milliseconds timeout;
  };
  const Case cases[] = {
      {"connection refused", "https://127.0.0.1:" + std::to_string(closed_loopback_port()), 10s},
      {"no answer in time", "https://127.0.0.1:" + std::to_string(silent.port()), 500ms},
      {"certificate of an unknown authority", "https://localhost:" + fixture_port("untrusted"), 10s},
      // The trusted certificate names localhost only.
      {"host name not in the certificate", "https://127.0.0.1:" + fixture_port("trusted") + "/ok", 10s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_key(c.base, c.timeout), std::unexpected(AiError::offline()));
  }
}

TEST_F(WinHttpTest, TransportFailuresAsThePortReportsThem) {
  SilentListener silent;
  auto late = get("https://127.0.0.1:" + std::to_string(silent.port()) + "/v1/models");
  late.total_timeout = 300ms;
  EXPECT_EQ(http_.exchange(late), std::unexpected(HttpFailure::kTimedOut));
  EXPECT_EQ(http_.exchange(get("https://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/v1/models")),
            std::unexpected(HttpFailure::kCannotConnect));
}

TEST_F(WinHttpTest, NothingIsSentForPlainHttpOrAHeaderThatCannotBeWritten) {
  SilentListener listener;
  const std::string plain = "http://127.0.0.1:" + std::to_string(listener.port());
  EXPECT_EQ(check_key(plain), std::unexpected(AiError::request_failed()));
  EXPECT_EQ(http_.exchange(get(plain + "/v1/models")), std::unexpected(HttpFailure::kClientNotBuilt));

  auto split = get("https://127.0.0.1:" + std::to_string(listener.port()) + "/v1/models");
  split.headers = {{"Authorization", "Bearer sk-\nX-Injected: 1"}};
  EXPECT_EQ(http_.exchange(split), std::unexpected(HttpFailure::kInvalidRequest));
  EXPECT_FALSE(listener.connection_waiting());
}

std::string recorder_log() { return file_text(fixture_folder() / "recorder.log"); }

// What the recorder server got after the first `from` bytes of its log (a run
// of the test before this one wrote those), once the request's last bytes (the
// chat body) are in.
std::string recorded_request(std::size_t from, std::string_view ends_with) {
  std::string log;
  for (int i = 0; i < 600; ++i) {  // 30 s, which only a failing test uses up
    log = recorder_log();
    log.erase(0, std::min(from, log.size()));
    if (log.find(ends_with) != std::string::npos) break;
    Sleep(50);
  }
  const std::size_t start = log.find("POST ");
  const std::size_t end = log.find(ends_with);
  if (start == std::string::npos || end == std::string::npos) return log;
  return log.substr(start, end + ends_with.size() - start);
}

TEST_F(WinHttpTest, ChatRequestGoesOutAsWrittenAndItsAnswerIsRead) {
  const std::string base = "https://localhost:" + fixture_port("recorder");
  const ai::OpenAiClient openai(http_, {base, 10s, 10s});
  const std::size_t earlier = recorder_log().size();
  EXPECT_EQ(openai.request_chat_completion("sk-test", "Be brief.", "hello"), "Hi") << winhttp_error();

  const std::string body =
      R"({"model":"gpt-5.6-luna","messages":[{"role":"system","content":"Be brief."},)"
      R"({"role":"user","content":"hello"}]})";
  const std::string seen = recorded_request(earlier, body);
  EXPECT_TRUE(seen.starts_with("POST /v1/chat/completions HTTP/1.1\r\n")) << seen;
  for (const char* line : {"\r\nAccept: */*\r\n", "\r\nAuthorization: Bearer sk-test\r\n",
                           "\r\nContent-Type: application/json\r\n"}) {
    EXPECT_NE(seen.find(line), std::string::npos) << line << " in:\n" << seen;
  }
  EXPECT_EQ(seen.find("User-Agent"), std::string::npos) << seen;
  EXPECT_TRUE(seen.ends_with("\r\n\r\n" + body)) << seen;
}

TEST_F(WinHttpTest, ReadsAWanted2xxBodyWholeOrNotAtAll) {
  const std::string answer = R"({"choices":[{"message":{"content":"  Hi\n"}}]})";
  struct Case {
    const char* name;
    HttpRequest request;
    std::optional<std::string> want_body;
  };
  auto capped = get(trusted("/chat/answer"));
  capped.max_body_bytes = answer.size() - 1;
  auto exact = get(trusted("/chat/answer"));
  exact.max_body_bytes = answer.size();
  // The server stops 88 bytes short and hangs up: no partial body comes back.
  // (The ordinary deadline: a shorter one would strike before the headers on
  // a busy machine.)
  auto cut = get(trusted("/short/answer"));
  const Case cases[] = {
      {"whole body", get(trusted("/chat/answer")), answer},
      {"body exactly at the limit", exact, answer},
      {"body over the limit", capped, std::nullopt},
      {"body cut short of its announced length", cut, std::nullopt},
      {"body not wanted", get(trusted("/chat/answer"), ReadBody::kNever), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = http_.exchange(c.request);
    ASSERT_TRUE(got) << "failure " << static_cast<int>(got.error()) << ", " << winhttp_error();
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, c.want_body);
  }
}

}  // namespace
}  // namespace qv::win_shell
