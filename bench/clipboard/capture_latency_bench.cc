// Latency from another program's copy to the committed history row, through the
// whole capture path: change notice, exclusion test, text read, repeat test,
// save_entry's transaction, and the entry-added report (made after the commit,
// so its arrival marks the committed row).
//
//   capture_latency_bench                             # the fake clipboard only
//   scripts/with-session.sh capture_latency_bench     # the fake and X11
//   build/windows/wine-run .../capture_latency_bench.exe   # the fake and Win32, under Wine
//
// Each benchmark reports p50_us and p99_us over its copies.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "clipboard/watcher.h"
#include "fakes/fake_clipboard.h"
#include "storage/storage.h"
#include "support/temp_folder.h"

#if QV_BENCH_WIN32
#include <windows.h>

#include "platform/windows/clipboard_win.h"
#endif

#if QV_BENCH_X11
#include "platform/linux/clipboard_owner_x11.h"
#include "platform/linux/clipboard_x11.h"
#endif

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

// Notes when each entry-added report arrives.
class ArrivalNotes final : public HistoryEvents {
 public:
  void entry_added(const StoredEntry&) override {
    std::lock_guard lock{mutex_};
    arrivals_.push_back(Clock::now());
    changed_.notify_all();
  }
  void entries_removed(std::span<const std::int64_t>) override {}
  // The time of arrival number `index` (from 0); waits up to 10 s.
  std::optional<Clock::time_point> arrival(std::size_t index) {
    std::unique_lock lock{mutex_};
    if (!changed_.wait_for(lock, std::chrono::seconds{10}, [&] { return arrivals_.size() > index; })) {
      return std::nullopt;
    }
    return arrivals_[index];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Clock::time_point> arrivals_;
};

// Lines of a log file: words, numbers, dates and ids, none secret, so the
// sensitive-text detectors meet what a copied log gives them.
std::string log_lines(std::size_t size) {
  static constexpr std::string_view kLines[] = {
      "2024-03-05T08:09:10+01:00 [storage] saved entry 123456 in 3 ms (queue=12, retries=0)\n",
      "GET /api/v1/users/42/orders?page=3&limit=50 HTTP/1.1 200 1532 \"Mozilla/5.0 (X11; Linux)\"\n",
      "commit 3f2c9a1b7e Merge branch 'feature/AB12-login' into main, see ticket AB12 and DE45 notes\n",
      "The quarterly review moved to Thursday; please bring the figures for Q3 and the 2024 plan.\n",
      "Call +1 555 0100 or write to support@example.com; order no. 4000 1234 5678 9010 shipped.\n",
  };
  std::string text;
  text.reserve(size + 128);
  for (std::size_t i = 0; text.size() < size; i = i * 7 + 3) text += kLines[i % std::size(kLines)];
  text.resize(size);
  return text;
}

enum Fill : std::int64_t { kFiller = 0, kLogLines = 1 };

// Text of `size` bytes that differs from every other copy in its first bytes,
// so no copy is a repeat of the one before.
std::string copy_text(std::size_t size, std::size_t index, Fill fill) {
  std::string text = "copy " + std::to_string(index) + " ";
  if (fill == kLogLines) return text + log_lines(size > text.size() ? size - text.size() : 0);
  text.resize(std::max(size, text.size()), 'x');
  return text;
}

void report(benchmark::State& state, std::vector<double>& latencies_us) {
  if (latencies_us.empty()) return;
  std::sort(latencies_us.begin(), latencies_us.end());
  auto at = [&](double q) { return latencies_us[static_cast<std::size_t>(q * static_cast<double>(latencies_us.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}

// Runs the watcher on `port` and measures each `copy(text)` to its committed row.
template <typename Copy>
void measure(benchmark::State& state, std::shared_ptr<ClipboardPort> port, Copy copy) {
  testing_support::TempFolder folder;
  auto storage = open_database(folder.path() / "quorvik.db");
  if (!storage) {
    state.SkipWithError(storage.error().message().c_str());
    return;
  }
  LogFile log;
  log.init_folder(folder.path() / "logs");
  auto events = std::make_shared<ArrivalNotes>();
  auto access = std::make_shared<ClipboardAccess>(port);
  auto watcher = start_watcher(WatcherContext{access, events, std::make_shared<PendingCopy>(), *storage,
                                              &SteadyClock::real(), &log});
  if (!watcher) {
    state.SkipWithError(watcher.error().message().c_str());
    return;
  }
  const Fill fill = state.range(1) == kLogLines ? kLogLines : kFiller;
  state.SetLabel(fill == kLogLines ? "log lines" : "filler");
  std::vector<double> latencies_us;
  std::size_t index = 0;
  for (auto _ : state) {
    std::string text = copy_text(static_cast<std::size_t>(state.range(0)), index, fill);
    Clock::time_point start = Clock::now();
    copy(text);
    auto arrived = events->arrival(index++);
    if (!arrived) {
      // The watcher logs why it dropped a copy; show that.
      std::ifstream log_file{folder.path() / "logs" / "quorvik.log"};
      std::string line = "the copy was not captured within 10 s";
      for (std::string next; std::getline(log_file, next);) line += "; " + next;
      state.SkipWithError(line.c_str());
      break;
    }
    std::chrono::duration<double, std::micro> latency = *arrived - start;
    latencies_us.push_back(latency.count());
    state.SetIterationTime(latency.count() / 1e6);
  }
  report(state, latencies_us);
}

void BM_CaptureLatencyFake(benchmark::State& state) {
  auto clipboard = std::make_shared<FakeClipboard>();
  measure(state, clipboard, [&](const std::string& text) { clipboard->copy_text(text); });
}
BENCHMARK(BM_CaptureLatencyFake)->Args({16, kFiller})->Args({1 << 10, kFiller})->Args({64 << 10, kFiller})
    ->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
// A big text, filler and a copied log file; goal p50 <= 15 ms.
BENCHMARK(BM_CaptureLatencyFake)->Args({1 << 20, kFiller})->Args({1 << 20, kLogLines})->UseManualTime()
    ->Iterations(60)->Unit(benchmark::kMicrosecond);

#if QV_BENCH_X11
// The other program is a clipboard owner with its own X connection and serving
// thread, a separate client to the X server. Its time to take the clipboard (a
// server time stamp and the ownership, two round trips) counts in the latency.
void BM_CaptureLatencyX11(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs an X display (scripts/with-session.sh)");
    return;
  }
  auto other_program = linux_shell::ClipboardOwner::start("");
  if (!other_program) {
    state.SkipWithError("cannot connect the other program");
    return;
  }
  measure(state, linux_shell::make_x11_clipboard(), [&](const std::string& text) {
    if ((*other_program)->own(text) != 0) std::abort();
  });
}
BENCHMARK(BM_CaptureLatencyX11)->Args({16, kFiller})->Args({1 << 10, kFiller})->Args({64 << 10, kFiller})
    ->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureLatencyX11)->Args({1 << 20, kFiller})->Args({1 << 20, kLogLines})->UseManualTime()
    ->Iterations(60)->Unit(benchmark::kMicrosecond);
#endif

#if QV_BENCH_WIN32
// The other program is a thread with a window of its own that opens the
// clipboard as any Win32 program does (OpenClipboard with its window,
// EmptyClipboard, SetClipboardData): the system tells the watcher as it tells
// it of any other program's copy.
class Win32Copier {
 public:
  Win32Copier()
      : window_(CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) {}
  ~Win32Copier() { DestroyWindow(window_); }
  Win32Copier(const Win32Copier&) = delete;
  Win32Copier& operator=(const Win32Copier&) = delete;

  bool copy(const std::string& text) {
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (static_cast<std::size_t>(units) + 1) * 2);
    if (memory == nullptr) return false;
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), static_cast<wchar_t*>(GlobalLock(memory)),
                        units);
    GlobalUnlock(memory);
    // The watcher may hold the clipboard for a moment, as another program would.
    while (!OpenClipboard(window_)) Sleep(0);
    EmptyClipboard();
    const bool put = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    CloseClipboard();
    if (!put) GlobalFree(memory);
    return put;
  }

 private:
  HWND window_;
};

void BM_CaptureLatencyWin32(benchmark::State& state) {
  Win32Copier other_program;
  measure(state, win_shell::make_win32_clipboard(), [&](const std::string& text) {
    if (!other_program.copy(text)) std::abort();
  });
}
BENCHMARK(BM_CaptureLatencyWin32)->Arg(16)->Arg(1 << 10)->Arg(64 << 10)->UseManualTime()->Iterations(300)
    ->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
