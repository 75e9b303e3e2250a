// Time of read_json on a page message whose object has 5,000 and 50,000
// members (about 110 KB and 1.2 MB), with names all different and with every
// name given twice (each second one replaces the first's value). The summary at
// the end gives the fastest times and the 50,000 / 5,000 ratio: about 10 means
// linear, 100 quadratic.
//
//   build/release/bench/base/json_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"

namespace {

constexpr std::int64_t kSmall = 5'000;
constexpr std::int64_t kLarge = 50'000;

// {"id":1,"cmd":"save","args":{"member_0":"v0",...}}, with `rounds` passes
// over the names (the second gives "w0", ...).
std::string message(std::int64_t members, int rounds) {
  std::string out = R"({"id":1,"cmd":"save","args":{)";
  for (int round = 0; round < rounds; ++round) {
    for (std::int64_t i = 0; i < members; ++i) {
      const std::string n = std::to_string(i);
      out += "\"member_" + n + "\":\"" + static_cast<char>('v' + round) + n + "\",";
    }
  }
  out.back() = '}';
  out += '}';
  return out;
}

void read(benchmark::State& state, int rounds) {
  const std::string text = message(state.range(0), rounds);
  for (auto _ : state) {
    auto value = qv::read_json(text);
    if (!value) state.SkipWithError("the message did not read");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_ReadJson_DistinctNames(benchmark::State& state) { read(state, 1); }
void BM_ReadJson_RepeatedNames(benchmark::State& state) { read(state, 2); }

// Ten short repetitions each; the summary uses the fastest, the cost of the
// reading itself: on a busy machine the others' work stretches the large
// message's runs (whose memory outgrows the caches) more than the small one's.
void configure(benchmark::internal::Benchmark* b) {
  b->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.05)->MinTime(0.05)->Repetitions(10)->ReportAggregatesOnly(true);
  b->ComputeStatistics("min", [](const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); });
}
BENCHMARK(BM_ReadJson_DistinctNames)->Apply(configure);
BENCHMARK(BM_ReadJson_RepeatedNames)->Apply(configure);

// Collects the fastest runs to print the ratio table at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "min") continue;
      times_[run.run_name.function_name][std::stoll(run.run_name.args)] = run.GetAdjustedRealTime();
    }
  }

  void print_summary() const {
    std::printf("\n%-30s %14s %14s %8s\n", "benchmark", "5,000 (ms)", "50,000 (ms)", "ratio");
    for (const auto& [name, by_size] : times_) {
      const auto small = by_size.find(kSmall);
      const auto large = by_size.find(kLarge);
      if (small == by_size.end() || large == by_size.end()) continue;
      std::printf("%-30s %14.3f %14.3f %8.2f\n", name.c_str(), small->second, large->second,
                  large->second / small->second);
    }
  }

 private:
  std::map<std::string, std::map<std::int64_t, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  benchmark::Shutdown();
  return 0;
}
