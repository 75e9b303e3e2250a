// The UTF-8 / UTF-16 conversions of the clipboard path on a 15 MB text, the
// largest a copy may be: the block read back as UTF-8, the UTF-8 check of a
// text read straight as UTF-8, and the text written as a block.
//
//   text_conversion_bench     # Arg 0: ASCII, 1: mixed scripts (about 1 in 3 bytes ASCII)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/utf.h"
#include "clipboard/utf16.h"

namespace qv {
namespace {

constexpr std::size_t kSize = 15 << 20;

std::string sample(int kind) {
  const std::string_view piece = kind == 0 ? std::string_view("The quick brown fox jumps over the lazy dog 0123456789.\n")
                                           : std::string_view("Grüße, 世界! Привет мир 🙂 café — naïve ok\n");
  std::string text;
  text.reserve(kSize + piece.size());
  while (text.size() < kSize) text += piece;
  return text;
}

void BM_Utf8ToBlock(benchmark::State& state) {
  const std::string text = sample(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(utf8_to_utf16le_bytes_with_nul(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_BlockToUtf8(benchmark::State& state) {
  const std::string text = sample(static_cast<int>(state.range(0)));
  const std::vector<std::byte> block = utf8_to_utf16le_bytes_with_nul(text);
  for (auto _ : state) benchmark::DoNotOptimize(utf16le_to_utf8_until_nul(block));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Utf8Checked(benchmark::State& state) {
  const std::string text = sample(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = text;
    state.ResumeTiming();
    std::size_t units = 0;
    benchmark::DoNotOptimize(utf8_well_formed_until_nul(std::move(copy), units));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Utf8ToUnits(benchmark::State& state) {
  const std::string text = sample(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(utf8_to_utf16(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_Utf8ToBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockToUtf8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8Checked)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToUnits)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
