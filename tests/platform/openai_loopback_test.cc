// The OpenAI client over libcurl against a loopback HTTPS server: every answer
// shape, the transport failures, and what reaches the wire.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <stop_token>
#include <string>

#include "ai/loopback_https.h"
#include "ai/openai.h"
#include "platform/linux/http_curl.h"

namespace qv::ai {
namespace {

using namespace std::chrono_literals;
using linux_shell::CurlHttp;
using testing_support::closed_loopback_port;
using testing_support::LoopbackHttps;
using testing_support::respond;

constexpr std::string_view kKey = "sk-test-123";
// The spaces before and the newline after the text are there so that a test expecting "Hi" also
// checks the trimming.
constexpr std::string_view kAnswer = R"({"choices":[{"message":{"role":"assistant","content":"  Hi\n"}}]})";

// A server and a client that trusts it. Short time-outs keep the failures quick.
struct Loopback {
  // One time-out fills both time-out options, so a test that shortens it shortens both.
  explicit Loopback(LoopbackHttps::Handler handler, std::chrono::milliseconds timeout = 10s)
      : server(std::move(handler)), http(server.ca_bundle()), openai(http, {server.base_url(), timeout, timeout}) {}

  AiResult<std::string> chat(std::string_view key = kKey) const {
    return openai.request_chat_completion(key, "Be brief.", "hello");
  }

  // Members are built in this order, and the order matters: the client needs the server's CA
  // bundle and address. They are destroyed in reverse, so the server outlives its client.
  LoopbackHttps server;
  CurlHttp http;
  OpenAiClient openai;
};

std::string header(const testing_support::SeenRequest& request, const std::string& name) {
  const auto found = request.headers.find(name);
  // The marker tells a missing header from one sent with an empty value.
  return found == request.headers.end() ? "<absent>" : found->second;
}

// Streams `total` bytes of a chunked 2xx-or-not body, counting what the
// client took before it hung up.
LoopbackHttps::Handler stream(int status, std::size_t total, std::shared_ptr<std::atomic<std::size_t>> written) {
  // Captures by value, so the handler keeps its own share of the counter. The counter is atomic
  // because the server writes it while the test reads it.
  return [=](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_chunked_content_provider("application/json", [=](std::size_t, httplib::DataSink& sink) {
      const std::string piece(64 * 1024, ' ');
      // The count is not reset here, so a second request to the same handler would go on from
      // where the first one stopped. Each user hands in a fresh counter.
      while (*written < total) {
        // A failed write means the client has gone. Returning false ends the response, and the
        // piece that failed is not counted.
        if (!sink.write(piece.data(), piece.size())) return false;
        *written += piece.size();
      }
      sink.done();
      return true;
    });
  };
}

TEST(OpenAiLoopbackTest, ChatAnswerByStatusAndBody) {
  struct Case {
    std::string_view name;
    int status;
    std::string_view body;
    AiResult<std::string> want;
  };
  // 401 and 403 both blame the key, while other failing statuses keep their number. In the last
  // case the second "choices" holds usable text, so a reader that let the last duplicate win would
  // wrongly return "x".
  const Case cases[] = {
      {"200 with text", 200, kAnswer, "Hi"},
      {"201 counts as success", 201, kAnswer, "Hi"},
      {"401", 401, R"({"error":{}})", std::unexpected(AiError::invalid_key())},
      {"403", 403, "", std::unexpected(AiError::invalid_key())},
      {"429", 429, R"({"error":{}})", std::unexpected(AiError::unexpected_status(429))},
      {"503", 503, "", std::unexpected(AiError::unexpected_status(503))},
      {"400", 400, "", std::unexpected(AiError::unexpected_status(400))},
      {"no choices", 200, R"({"choices":[]})", std::unexpected(AiError::no_completion())},
      {"null content", 200, R"({"choices":[{"message":{"content":null}}]})", std::unexpected(AiError::no_completion())},
      {"not JSON", 200, "Service Unavailable", std::unexpected(AiError::no_completion())},
      {"duplicate member", 200, R"({"choices":[],"choices":[{"message":{"content":"x"}}]})",
       std::unexpected(AiError::no_completion())},
  };
  Loopback loopback(respond(200, ""));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loopback.server.set_handler(respond(c.status, std::string(c.body)));
    EXPECT_EQ(loopback.chat(), c.want);
  }
  // One request per case, eleven in all: a client that tried again after 429 or 503 would push the
  // count higher.
  EXPECT_EQ(loopback.server.requests().size(), std::size(cases));
}

TEST(OpenAiLoopbackTest, RedirectIsAnAnswerNotAWayElsewhere) {
  Loopback loopback([](const httplib::Request& request, httplib::Response& response) {
    // The target would give a good answer, so a client that followed the redirect would return
    // "Hi" instead of the 301.
    if (request.path == "/elsewhere") return response.set_content(std::string(kAnswer), "application/json");
    response.set_redirect("/elsewhere", 301);
  });
  EXPECT_EQ(loopback.chat(), std::unexpected(AiError::unexpected_status(301)));
  loopback.server.set_handler([](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/elsewhere", 302);
  });
  EXPECT_EQ(loopback.openai.check_openai_key(kKey), std::unexpected(AiError::unexpected_status(302)));
  // One request for the chat and one for the key check; a followed redirect would add a third.
  EXPECT_EQ(loopback.server.requests().size(), 2u);
}

TEST(OpenAiLoopbackTest, KeyCheckByStatus) {
  struct Case {
    int status;
    AiResult<void> want;
  };
  // An empty initializer is the success value. 204 is listed to show that success is not tied to
  // 200 alone.
  const Case cases[] = {
      {200, {}},
      {204, {}},
      {401, std::unexpected(AiError::invalid_key())},
      {403, std::unexpected(AiError::invalid_key())},
      {500, std::unexpected(AiError::unexpected_status(500))},
      {429, std::unexpected(AiError::unexpected_status(429))},
  };
  Loopback loopback(respond(200, ""));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // The body is never read, so not even a malformed one matters.
    loopback.server.set_handler(respond(c.status, "not json"));
    EXPECT_EQ(loopback.openai.check_openai_key(kKey), c.want);
  }
}

TEST(OpenAiLoopbackTest, RequestsCarryExactlyWhatTheServiceNeeds) {
  Loopback loopback(respond(200, std::string(kAnswer)));
  // The quotes need escaping in JSON, and the outer whitespace must survive: the user's text is
  // sent untrimmed, although the answer's text is trimmed.
  ASSERT_EQ(loopback.openai.request_chat_completion(kKey, "P \"q\"", " text\n"), "Hi");
  ASSERT_TRUE(loopback.openai.check_openai_key(kKey).has_value());

  const auto requests = loopback.server.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto& chat = requests[0];
  EXPECT_EQ(chat.method, "POST");
  EXPECT_EQ(chat.path, "/v1/chat/completions");
  // Compared as text, not as parsed JSON, so the order of members and the way characters are
  // escaped are pinned too.
  EXPECT_EQ(chat.body, R"({"model":"gpt-5.6-luna","messages":[{"role":"system","content":"P \"q\""},)"
                       R"({"role":"user","content":" text\n"}]})");
  EXPECT_EQ(header(chat, "Content-Type"), "application/json");
  const auto& check = requests[1];
  EXPECT_EQ(check.method, "GET");
  EXPECT_EQ(check.path, "/v1/models");
  EXPECT_EQ(check.body, "");
  for (const auto& request : requests) {
    EXPECT_EQ(header(request, "Authorization"), "Bearer sk-test-123");
    // The value libcurl sends by default.
    EXPECT_EQ(header(request, "Accept"), "*/*");
    EXPECT_EQ(header(request, "User-Agent"), "<absent>");
    // libcurl can add "Expect: 100-continue" to a POST by itself, which would make the client wait
    // for an interim answer before sending the body.
    EXPECT_EQ(header(request, "Expect"), "<absent>");
  }
}

TEST(OpenAiLoopbackTest, KeyThatAHeaderCannotCarrySendsNothing) {
  Loopback loopback(respond(200, std::string(kAnswer)));
  // A line break would end the header and let the rest of the key pass as a header of its own. The
  // third key needs its length of 5 spelled out, since a plain literal would stop at the NUL and
  // lose the x.
  const std::string_view keys[] = {"sk-\nInjected: yes", "sk-\r", std::string_view("sk-\0x", 5), "sk-\x7f", "\x1b"};
  for (std::string_view key : keys) {
    SCOPED_TRACE(testing::PrintToString(key));
    // This is also what a 401 gives, so the error alone does not show that nothing was sent. The
    // empty request list below does.
    EXPECT_EQ(loopback.chat(key), std::unexpected(AiError::invalid_key()));
    EXPECT_EQ(loopback.openai.check_openai_key(key), std::unexpected(AiError::invalid_key()));
  }
  EXPECT_TRUE(loopback.server.requests().empty());
  // A tab is allowed inside a header value.
  EXPECT_EQ(loopback.chat("sk-\tx"), "Hi");
}

TEST(OpenAiLoopbackTest, NoConnectionIsOffline) {
  // Only its CA bundle is used; the client is pointed at another port, one where nobody listens.
  LoopbackHttps unused(respond(200, ""));
  CurlHttp http(unused.ca_bundle());
  const OpenAiClient openai(http, {fmt::format("https://127.0.0.1:{}", closed_loopback_port())});
  EXPECT_EQ(openai.request_chat_completion(kKey, "p", "t"), std::unexpected(AiError::offline()));
  EXPECT_EQ(openai.check_openai_key(kKey), std::unexpected(AiError::offline()));
}

TEST(OpenAiLoopbackTest, CertificateChecksStayOn) {
  LoopbackHttps server(respond(200, std::string(kAnswer)));
  // Built without the test CA, so the server's certificate has no trusted issuer.
  CurlHttp trusts_only_the_system;
  const OpenAiClient openai(trusts_only_the_system, {server.base_url()});
  EXPECT_EQ(openai.request_chat_completion(kKey, "p", "t"), std::unexpected(AiError::offline()));
  // The certificate names 127.0.0.1 and localhost, not this address.
  CurlHttp trusts_the_ca(server.ca_bundle());
  const OpenAiClient wrong_host(trusts_the_ca, {fmt::format("https://127.0.0.2:{}", server.port())});
  EXPECT_EQ(wrong_host.request_chat_completion(kKey, "p", "t"), std::unexpected(AiError::offline()));
  // The server saw no request, so the key in the Authorization header was not handed over either
  // time.
  EXPECT_TRUE(server.requests().empty());
}

TEST(OpenAiLoopbackTest, OnlyHttpsIsEverUsed) {
  LoopbackHttps server(respond(200, std::string(kAnswer)));
  CurlHttp http(server.ca_bundle());
  const OpenAiClient openai(http, {fmt::format("http://127.0.0.1:{}", server.port())});
  // A different error from offline: the address is refused for its scheme, which is not the same
  // as failing to connect.
  EXPECT_EQ(openai.request_chat_completion(kKey, "p", "t"), std::unexpected(AiError::request_failed()));
  EXPECT_EQ(openai.check_openai_key(kKey), std::unexpected(AiError::request_failed()));
  EXPECT_TRUE(server.requests().empty());
}

TEST(OpenAiLoopbackTest, TotalTimeOutBeforeTheStatusIsOffline) {
  // The handler refers to the object still being constructed. That works because it runs only when
  // a request arrives, after construction is complete.
  Loopback loopback(
      [&](const httplib::Request&, httplib::Response& response) {
        // Never answers while the client waits.
        loopback.server.wait_for_stop();
        response.status = 200;
      },
      300ms);
  // No status line came within the 300 ms, so this counts as offline. Once a status has arrived,
  // the same time-out gives no_completion instead, as the later tests show.
  EXPECT_EQ(loopback.chat(), std::unexpected(AiError::offline()));
  EXPECT_EQ(loopback.openai.check_openai_key(kKey), std::unexpected(AiError::offline()));
}

// The program is ending: an exchange gives up at its stop request, however
// long its time-out, and one stopped before it began sends nothing.
TEST(OpenAiLoopbackTest, AStopRequestEndsASilentExchangeAtOnce) {
  // A promise can be set only once, which suits this test: just the first exchange may reach the
  // handler.
  std::promise<void> arrived;
  LoopbackHttps server([&](const httplib::Request&, httplib::Response& response) {
    arrived.set_value();
    server.wait_for_stop();
    response.status = 200;
  });
  CurlHttp http(server.ca_bundle());
  std::stop_source stop;
  HttpRequest request;
  request.url = server.base_url() + "/v1/models";
  request.total_timeout = 30s;  // without the stop, it would end as kTimedOut
  request.stop = stop.get_token();

  // The exchange blocks its caller, so it runs on another thread while this one requests the stop.
  auto exchange = std::async(std::launch::async, [&] { return http.exchange(request); });
  // Waiting for the request to arrive makes sure the stop strikes an exchange under way, not one
  // that has yet to begin.
  ASSERT_EQ(arrived.get_future().wait_for(60s), std::future_status::ready);
  stop.request_stop();
  // The limit only turns a hang into a failure.
  ASSERT_EQ(exchange.wait_for(120s), std::future_status::ready);
  EXPECT_EQ(exchange.get(), std::unexpected(HttpFailure::kStopped));

  // The request still carries the stopped token, so this is the exchange that was stopped before
  // it began.
  EXPECT_EQ(http.exchange(request), std::unexpected(HttpFailure::kStopped));
  EXPECT_EQ(server.requests().size(), 1u);
}

// A chat whose answer begins and then never ends, cut by the total time-out.
// Connecting takes longer on a loaded machine, and a time-out that strikes
// before the status line is the other case (Offline), which says nothing
// here: such an attempt is made again with twice the time-out.
AiResult<std::string> chat_cut_mid_body(const std::function<void(LoopbackHttps&, httplib::Response&)>& answer) {
  // Starts as offline so that the loop is entered.
  AiResult<std::string> got = std::unexpected(AiError::offline());
  // Tries 300, 600, 1200, 2400, 4800 and 9600 ms; the next doubling would pass 10 s. If all six
  // end offline, that is returned and the caller's expectation fails.
  for (auto timeout = 300ms; timeout <= 10s && got == std::unexpected(AiError::offline()); timeout *= 2) {
    // Each attempt has its own server, destroyed at the end of the round, so a handler still held
    // by the last attempt does not carry over into the next.
    Loopback loopback(
        [&](const httplib::Request&, httplib::Response& response) { answer(loopback.server, response); }, timeout);
    got = loopback.chat();
  }
  return got;
}

TEST(OpenAiLoopbackTest, TotalTimeOutWhileTheBodyIsReadIsNoCompletion) {
  const auto got = chat_cut_mid_body([](LoopbackHttps& server, httplib::Response& response) {
    // A Content-Length of 1000, then 10 bytes and silence.
    response.set_content_provider(1000, "application/json", [&server](std::size_t, std::size_t, httplib::DataSink& sink) {
      // The opening brace, two quotes and seven letters make the 10 bytes; 990 of those announced
      // never come.
      sink.write(R"({"choices")", 10);
      server.wait_for_stop();
      return false;
    });
  });
  EXPECT_EQ(got, std::unexpected(AiError::no_completion()));
}

TEST(OpenAiLoopbackTest, ABodyThatTricklesForeverIsCutByTheTotalTimeOut) {
  const auto got = chat_cut_mid_body([](LoopbackHttps& server, httplib::Response& response) {
    response.set_chunked_content_provider("application/json", [&server](std::size_t, httplib::DataSink& sink) {
      // Sends one byte about every 20 ms. A time-out that started afresh with each byte received
      // would never strike; only one over the whole exchange can end this.
      while (!server.wait_for_stop(20ms)) {
        if (!sink.write(" ", 1)) return false;
      }
      return false;
    });
  });
  EXPECT_EQ(got, std::unexpected(AiError::no_completion()));
}

TEST(OpenAiLoopbackTest, ABodyOverSixteenMebibytesIsNotRead) {
  constexpr std::size_t kSixtyFourMiB = 64u << 20;
  // Announced by its Content-Length: refused before any of it is read.
  Loopback loopback(respond(200, std::string((16u << 20) + 1, ' ')));
  // The body is one byte over the limit, 16,777,217 bytes, so it also pins where the limit lies.
  EXPECT_EQ(loopback.chat(), std::unexpected(AiError::no_completion()));
  // Chunked, so the size shows only while reading: the client stops at the
  // limit and hangs up long before the server is done.
  auto written = std::make_shared<std::atomic<std::size_t>>(0);
  loopback.server.set_handler(stream(200, kSixtyFourMiB, written));
  EXPECT_EQ(loopback.chat(), std::unexpected(AiError::no_completion()));
  // Socket buffers let the server write more than the client reads, so the exact count varies.
  // Only stopping short of the full 64 MiB is certain.
  EXPECT_LT(*written, kSixtyFourMiB);
}

TEST(OpenAiLoopbackTest, AnAnswerWhoseBodyIsNotWantedIsDroppedAtItsStatus) {
  constexpr std::size_t kSixtyFourMiB = 64u << 20;
  struct Case {
    std::string_view name;
    int status;
    bool check;
  };
  // Neither outcome depends on the body: the failed chat is settled by its 503, the key check by
  // its 200.
  for (const Case& c : {Case{"chat 503", 503, false}, Case{"key check 200", 200, true}}) {
    SCOPED_TRACE(c.name);
    auto written = std::make_shared<std::atomic<std::size_t>>(0);
    Loopback loopback(stream(c.status, kSixtyFourMiB, written));
    if (c.check) {
      EXPECT_TRUE(loopback.openai.check_openai_key(kKey).has_value());
    } else {
      EXPECT_EQ(loopback.chat(), std::unexpected(AiError::unexpected_status(503)));
    }
    // The bound is the client's own body limit. Reading on until that limit stopped it would bring
    // the count to at least 16 MiB, so staying below shows that the client hung up earlier.
    EXPECT_LT(*written, 16u << 20);
  }
}

}  // namespace
}  // namespace qv::ai
