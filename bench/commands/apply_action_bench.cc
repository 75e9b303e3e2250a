// apply_action as the page calls it: from the request reaching the dispatcher
// to its answer, which comes once the result is on the clipboard.
//
//   apply_action_bench                             # the fake clipboard only
//   scripts/with-session.sh apply_action_bench     # the fake and X11
//
// BM_ApplyOffline: uppercase on a 1 KB entry, no key stored (the key look-up
// still happens, as on every request).
// BM_ApplyImproveText: improve-text against a loopback HTTPS server that
// answers at once, over libcurl with a new connection and TLS handshake per
// request as in the program; with the server's own work next to nothing, the
// time is the program's share (request built, handshake, answer decoded),
// plus the server's half of the handshake.
// BM_ChatExchange: the client's exchange alone, without the command around it.
// BM_ApplyOfflineBesideStalledExchanges/N: uppercase while N improve-text
// requests wait on a loopback server that never answers; N = 0 is the
// baseline. The goal: p99 with 8 stalled within 5 ms of p99 with none.
//
// Each benchmark reports p50_us and p99_us over its requests.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "ai/loopback_https.h"
#include "ai/openai.h"
#include "ai/openai_key.h"
#include "base/clock.h"
#include "commands/command_layer.h"
#include "fakes/fake_clipboard.h"
#include "fakes/fake_credential_store.h"
#include "fakes/fake_shell.h"
#include "platform/linux/http_curl.h"
#include "storage/history.h"
#include "support/temp_folder.h"

#if QV_BENCH_X11
#include "platform/linux/clipboard_x11.h"
#endif

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;
using testing_support::LoopbackHttps;

void report(benchmark::State& state, std::vector<double>& latencies_us) {
  if (latencies_us.empty()) return;
  std::sort(latencies_us.begin(), latencies_us.end());
  auto at = [&](double q) {
    return latencies_us[static_cast<std::size_t>(q * static_cast<double>(latencies_us.size() - 1))];
  };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}

// One answer, waited for on the calling thread.
class Answer {
 public:
  ReplyFn collector() {
    return [this](CommandReply reply) {
      std::lock_guard lock(mutex_);
      reply_ = std::move(reply);
      arrived_.notify_all();
    };
  }
  std::optional<CommandReply> wait() {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return reply_.has_value(); })) return std::nullopt;
    auto reply = std::move(reply_);
    reply_.reset();
    return reply;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::optional<CommandReply> reply_;
};

// The command layer over a database with one 1 KB entry.
struct Program {
  explicit Program(std::shared_ptr<ClipboardPort> port, std::shared_ptr<const ai::OpenAiClient> openai = nullptr) {
    auto opened = open_database(folder.path() / "quorvik.db");
    if (!opened) return;
    storage = *opened;
    std::string text = "The quick brown fox jumps over the lazy dog. ";
    while (text.size() < 1024) text += text;
    text.resize(1024);
    auto saved = save_entry(*storage, CapturedText{text, to_local(SystemClock::real().now()), std::nullopt});
    if (!saved) return;
    entry_id = saved->id;
    handler = commands::command_handler(commands::CommandContext{
        storage, std::make_shared<PendingCopy>(), std::make_shared<ClipboardAccess>(std::move(port)),
        SteadyClock::real(), windows, login, credentials, std::move(openai)});
  }

  testing_support::TempFolder folder;
  std::shared_ptr<Storage> storage;
  std::shared_ptr<ai::FakeCredentialStore> credentials = std::make_shared<ai::FakeCredentialStore>();
  fakes::FakeWindowHost windows;
  fakes::FakeLaunchAtLogin login;
  std::unique_ptr<commands::CommandDispatcher> handler;
  std::int64_t entry_id = 0;
};

void measure_apply(benchmark::State& state, Program& program, std::string_view action) {
  if (!program.handler) {
    state.SkipWithError("cannot set the program up");
    return;
  }
  const Json args{{"entryId", program.entry_id}, {"actionId", action}};
  Answer answer;
  std::vector<double> latencies_us;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    program.handler->handle("apply_action", args, answer.collector());
    const std::optional<CommandReply> reply = answer.wait();
    const std::chrono::duration<double, std::micro> latency = Clock::now() - start;
    if (!reply || !*reply) {
      state.SkipWithError(reply ? (*reply).error().dump().c_str() : "no answer within 30 s");
      break;
    }
    latencies_us.push_back(latency.count());
    state.SetIterationTime(latency.count() / 1e6);
  }
  report(state, latencies_us);
}

void BM_ApplyOfflineFake(benchmark::State& state) {
  Program program(std::make_shared<FakeClipboard>());
  measure_apply(state, program, "uppercase");
}
BENCHMARK(BM_ApplyOfflineFake)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

#if QV_BENCH_X11
// The X11 clipboard: the answer comes once the program owns the CLIPBOARD selection.
void BM_ApplyOfflineX11(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs an X display (scripts/with-session.sh)");
    return;
  }
  Program program(linux_shell::make_x11_clipboard());
  measure_apply(state, program, "uppercase");
}
BENCHMARK(BM_ApplyOfflineX11)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
#endif

LoopbackHttps::Handler instant_chat_answer() {
  return testing_support::respond(200, R"({"choices":[{"message":{"role":"assistant","content":"Improved text."}}]})");
}

void BM_ApplyImproveText(benchmark::State& state) {
  LoopbackHttps server(instant_chat_answer());
  auto openai = std::make_shared<const ai::OpenAiClient>(std::make_shared<linux_shell::CurlHttp>(server.ca_bundle()),
                                                         ai::OpenAiService{server.base_url()});
  Program program(std::make_shared<FakeClipboard>(), openai);
  if (!ai::store_openai_key(*program.credentials, "sk-bench")) {
    state.SkipWithError("cannot store the key");
    return;
  }
  measure_apply(state, program, "improve-text");
}
BENCHMARK(BM_ApplyImproveText)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_ChatExchange(benchmark::State& state) {
  LoopbackHttps server(instant_chat_answer());
  linux_shell::CurlHttp http(server.ca_bundle());
  const ai::OpenAiClient openai(http, ai::OpenAiService{server.base_url()});
  std::vector<double> latencies_us;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    auto text = openai.request_chat_completion("sk-bench", "Improve the text.", "Some text to improve.");
    const std::chrono::duration<double, std::micro> latency = Clock::now() - start;
    if (!text) {
      state.SkipWithError(text.error().message().c_str());
      break;
    }
    latencies_us.push_back(latency.count());
    state.SetIterationTime(latency.count() / 1e6);
  }
  report(state, latencies_us);
}
BENCHMARK(BM_ChatExchange)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_ApplyOfflineBesideStalledExchanges(benchmark::State& state) {
  const auto stalled = static_cast<std::size_t>(state.range(0));
  // Holds every request until the measuring is done.
  std::mutex mutex;
  std::condition_variable released_changed;
  bool released = false;
  auto server = std::make_unique<LoopbackHttps>([&](const httplib::Request&, httplib::Response& response) {
    std::unique_lock lock(mutex);
    released_changed.wait(lock, [&] { return released; });
    response.status = 500;
  });
  auto openai = std::make_shared<const ai::OpenAiClient>(std::make_shared<linux_shell::CurlHttp>(server->ca_bundle()),
                                                         ai::OpenAiService{server->base_url()});
  Program program(std::make_shared<FakeClipboard>(), openai);
  if (!program.handler || !ai::store_openai_key(*program.credentials, "sk-bench")) {
    state.SkipWithError("cannot set the program up");
    return;
  }
  const Json improve{{"entryId", program.entry_id}, {"actionId", "improve-text"}};
  std::vector<Answer> pending(stalled);
  for (Answer& answer : pending) program.handler->handle("apply_action", improve, answer.collector());
  const auto limit = Clock::now() + std::chrono::seconds(20);
  while (server->requests().size() < stalled && Clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (server->requests().size() < stalled) {
    state.SkipWithError("the exchanges did not reach the server");
  } else {
    measure_apply(state, program, "uppercase");
  }
  // The stalled exchanges end first, so the program can.
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  released_changed.notify_all();
  server.reset();
  for (Answer& answer : pending) (void)answer.wait();
}
BENCHMARK(BM_ApplyOfflineBesideStalledExchanges)
    ->Arg(0)
    ->Arg(8)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
