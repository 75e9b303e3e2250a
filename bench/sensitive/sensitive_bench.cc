// Throughput of the detectors on large texts. Every figure is reported as
// bytes_per_second; the 1 MB and 10 MB rows of one input should show the same
// rate, which is what linear time looks like.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

#include "sensitive/sensitive.h"

namespace {

constexpr std::size_t kMiB = 1 << 20;

// Prose, code and log lines with digits, dates, paths and hex ids, none secret.
std::string ordinary_text(std::size_t size) {
  static constexpr std::string_view kLines[] = {
      "The quarterly review moved to Thursday; please bring the figures for Q3 and the 2024 "
      "plan.\n",
      "  for (std::size_t i = 0; i < items.size(); ++i) total += items[i].price * "
      "items[i].count;\n",
      "2024-03-05T08:09:10+01:00 [storage] saved entry 123456 in 3 ms (queue=12, retries=0)\n",
      "GET /api/v1/users/42/orders?page=3&limit=50 HTTP/1.1 200 1532 \"Mozilla/5.0 (X11; "
      "Linux)\"\n",
      "commit 3f2c9a1b7e Merge branch 'feature/AB12-login' into main, see ticket AB12 and DE45 "
      "notes\n",
      "Il treno delle 18:45 per Milano parte dal binario 7; il biglietto costa 12,50 euro.\n",
      "def parse(line): return [int(x) for x in line.split(',') if x.strip().isdigit()]\n",
      "Call +1 555 0100 or write to support@example.com; order no. 4000 1234 5678 9010 shipped.\n",
  };
  std::string text;
  text.reserve(size + 128);
  std::mt19937 rng(7);
  while (text.size() < size) text += kLines[rng() % std::size(kLines)];
  text.resize(size);
  return text;
}

std::string repeated(std::string_view unit, std::size_t size) {
  std::string text;
  text.reserve(size + unit.size());
  while (text.size() < size) text += unit;
  text.resize(size);
  return text;
}

std::string random_digits(std::size_t size) {
  std::string text(size, '0');
  std::mt19937 rng(11);
  for (char& c : text) c = static_cast<char>('0' + rng() % 10);
  return text;
}

// An IBAN-like start followed by an endless run of 1-4 letter words, so one
// match of the IBAN pattern spans the whole text.
std::string iban_then_short_words(std::size_t size) {
  return "GB82 WEST " + repeated("ab cde fg hijk ", size - 10);
}

// Runs of 99 token characters that pass every test but the last: the
// entropy scan's worst case, where each run is read to the end.
std::string low_entropy_runs(std::size_t size) {
  return repeated(repeated("aB1cD2", 96) + "+/= ", size);
}

using Detector = bool (*)(std::string_view);

template <typename Make>
void run(benchmark::State& state, Detector detect, Make make) {
  const std::string text = make(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(detect(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

#define QV_DETECTOR_BENCH(name, detector, make)                      \
  void name(benchmark::State& state) { run(state, detector, make); } \
  BENCHMARK(name)->Arg(1 * kMiB)->Arg(10 * kMiB)->Unit(benchmark::kMillisecond)

QV_DETECTOR_BENCH(BM_IsSensitive_Ordinary, qv::is_sensitive_text, ordinary_text);
QV_DETECTOR_BENCH(BM_CloudKey_Ordinary, qv::contains_cloud_access_key, ordinary_text);
QV_DETECTOR_BENCH(BM_ApiToken_Ordinary, qv::contains_api_token, ordinary_text);
QV_DETECTOR_BENCH(BM_Jwt_Ordinary, qv::contains_jwt, ordinary_text);
QV_DETECTOR_BENCH(BM_Iban_Ordinary, qv::contains_iban, ordinary_text);
QV_DETECTOR_BENCH(BM_Card_Ordinary, qv::contains_card_number, ordinary_text);
QV_DETECTOR_BENCH(BM_Entropy_Ordinary, qv::contains_high_entropy_token, ordinary_text);

QV_DETECTOR_BENCH(BM_IsSensitive_Digits, qv::is_sensitive_text, random_digits);
QV_DETECTOR_BENCH(BM_Card_Digits, qv::contains_card_number, random_digits);
QV_DETECTOR_BENCH(BM_Card_SpacedDigits, qv::contains_card_number,
                  [](std::size_t n) { return repeated("4 1 1 1 1 1 1 1 1 1 1 1 1 1 1 2 ", n); });
QV_DETECTOR_BENCH(BM_IsSensitive_SpacedDigits, qv::is_sensitive_text,
                  [](std::size_t n) { return repeated("4 1 1 1 1 1 1 1 1 1 1 1 1 1 1 2 ", n); });
QV_DETECTOR_BENCH(BM_Jwt_EyJ, qv::contains_jwt, [](std::size_t n) { return repeated("eyJ", n); });
QV_DETECTOR_BENCH(BM_IsSensitive_EyJ, qv::is_sensitive_text,
                  [](std::size_t n) { return repeated("eyJ", n); });
QV_DETECTOR_BENCH(BM_Iban_ShortWords, qv::contains_iban, iban_then_short_words);
QV_DETECTOR_BENCH(BM_IsSensitive_ShortWords, qv::is_sensitive_text, iban_then_short_words);
QV_DETECTOR_BENCH(BM_Iban_ManyCandidates, qv::contains_iban,
                  [](std::size_t n) { return repeated("ab12cd ", n); });
QV_DETECTOR_BENCH(BM_Entropy_LowEntropyRuns, qv::contains_high_entropy_token, low_entropy_runs);
QV_DETECTOR_BENCH(BM_IsSensitive_LowEntropyRuns, qv::is_sensitive_text, low_entropy_runs);
QV_DETECTOR_BENCH(BM_ApiToken_SkWords, qv::contains_api_token,
                  [](std::size_t n) { return repeated("sk-short sh gh SKU ", n); });

}  // namespace

BENCHMARK_MAIN();
