// Time of applicable_actions (every predicate runs) and of each offline action on
// large entry texts, ordinary and hostile ones (long digit runs, deep brackets,
// thousands of "**"), at 1 MiB and 4 MiB (and 256 KiB for applicable_actions). The
// summary at the end gives the median 1 MiB time and the 4 MiB / 1 MiB ratio: about
// 4 means linear.
//
//   build/release/bench/actions/actions_bench [--keep_heap] [--benchmark_filter=...]
//
// Large results come from fresh memory by default, and on a virtual machine the
// first touch of each page can cost more than the action itself. --keep_heap
// makes the C library keep freed memory for reuse, which leaves the actions' own
// cost; compare both runs to tell an algorithm from the memory system.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "actions/registry.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

using Maker = std::function<std::string(std::size_t)>;

// Repeats pieces picked by a fixed pseudo-random sequence up to `size` bytes.
std::string mix(std::size_t size, const std::vector<std::string_view>& pieces) {
  std::string out;
  out.reserve(size + 64);
  std::uint32_t state = 12345;
  while (out.size() < size) {
    state = state * 1664525u + 1013904223u;
    out += pieces[(state >> 8) % pieces.size()];
  }
  out.resize(size);
  return out;
}

std::string repeat(std::size_t size, std::string_view piece) { return mix(size, {piece}); }

std::string json_document(std::size_t size) {
  std::string out = "[";
  for (int i = 0; out.size() < size; ++i) {
    const std::string n = std::to_string(i);
    out += "\n  {\"id\": " + n + ", \"name\": \"item " + n + "\\u00e9\", \"tags\": [\"a\", \"b\"], \"price\": " + n +
           ".25e-1, \"ok\": true, \"id\": -" + n + "},";
  }
  out.back() = ']';
  return out;
}

const std::vector<std::pair<std::string, Maker>>& corpora() {
  static const std::vector<std::pair<std::string, Maker>> list = {
      {"prose",
       [](std::size_t n) {
         return mix(n, {"The quick brown fox jumps over the lazy dog. ", "Write to ada@example.com today, ",
                        "see https://example.org/docs/(v2)). ", "call +39 300 000 0000 or 02 0000 0000. ",
                        "Costs 2*3 or 4 * 5 units; ", "**bold** and _it_ words, ", "<p>Hi&nbsp;<b>there</b></p>",
                        "\n\n# Heading ##\n", "> quoted line\n", "snake_case_name ", "\u00DFtra\u00DFe \u03A3\u0391\u03A3 "});
       }},
      {"json", json_document},
      {"html", [](std::size_t n) { return repeat(n, "<div><p>Hello <b>world</b> &amp; <a href=\"x\">link</a></p></div>\n"); }},
      {"non-ascii", [](std::size_t n) { return repeat(n, "\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u4F60\u597D\u4E16\u754C "); }},
      {"digit-run", [](std::size_t n) { return repeat(n, "0123456789"); }},
      {"phones", [](std::size_t n) { return mix(n, {"+39 300 000 0000, ", "(02) 0000 0000 ", "202-555-0100; ", "3001234567 "}); }},
      {"brackets", [](std::size_t n) { return std::string(n / 2, '[') + std::string(n / 2, ']'); }},
      {"parentheses", [](std::size_t n) { return std::string(n / 2, '(') + "1+1" + std::string(n / 2, ')'); }},
      {"stars", [](std::size_t n) { return repeat(n, "**a "); }},
      {"star-run", [](std::size_t n) { return std::string(n, '*'); }},
      {"underscores", [](std::size_t n) { return repeat(n, "_a __b _"); }},
      {"tags-unclosed", [](std::size_t n) { return repeat(n, "<a<script "); }},
      {"at-signs", [](std::size_t n) { return repeat(n, "a.b@c"); }},
      {"url-parens", [](std::size_t n) { return "https://x.io/" + std::string(n, ')'); }},
      {"whitespace", [](std::size_t n) { return repeat(n, " \t\r\n\u00A0"); }},
  };
  return list;
}

const std::string& text_for(const std::string& corpus, std::size_t size) {
  static std::map<std::pair<std::string, std::size_t>, std::string> cache;
  auto [it, inserted] = cache.try_emplace({corpus, size});
  if (inserted) {
    for (const auto& [name, make] : corpora()) {
      if (name == corpus) it->second = make(size);
    }
  }
  return it->second;
}

// Collects the runs to print a 1 MiB / ratio table at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      times_[run.run_name.function_name][std::stoul(run.run_name.args)] = run.GetAdjustedRealTime();
    }
  }

  void print_summary() const {
    std::printf("\n%-44s %12s %12s %8s\n", "benchmark", "1 MiB (ms)", "4 MiB (ms)", "ratio");
    for (const auto& [name, by_size] : times_) {
      const auto one = by_size.find(1u << 20);
      const auto four = by_size.find(4u << 20);
      if (one == by_size.end() || four == by_size.end()) continue;
      std::printf("%-44s %12.3f %12.3f %8.2f\n", name.c_str(), one->second, four->second, four->second / one->second);
    }
  }

 private:
  std::map<std::string, std::map<std::size_t, double>> times_;
};

// Three short repetitions each; the summary uses their median, which shrugs off
// a busy machine better than one long run.
void configure(benchmark::internal::Benchmark* b) {
  b->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->MinTime(0.05)->Repetitions(3)->ReportAggregatesOnly(true);
}

void register_all() {
  using qv::actions::ActionDefinition;
  for (const auto& [corpus, make] : corpora()) {
    const std::string corpus_name = corpus;
    auto* b = benchmark::RegisterBenchmark(("applicable_actions/" + corpus_name).c_str(),
                                           [corpus_name](benchmark::State& state) {
                                             const std::string& text = text_for(corpus_name, static_cast<std::size_t>(state.range(0)));
                                             for (auto _ : state) {
                                               benchmark::DoNotOptimize(qv::actions::applicable_actions(text, false, qv::TranslationLanguage::kDe));
                                             }
                                             state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
                                           });
    configure(b->Arg(256 << 10));
    for (const ActionDefinition& row : qv::actions::action_registry()) {
      if (row.generative) continue;
      const auto run = row.run;
      b = benchmark::RegisterBenchmark((std::string(row.id) + "/" + corpus_name).c_str(),
                                       [corpus_name, run](benchmark::State& state) {
                                         const std::string& text = text_for(corpus_name, static_cast<std::size_t>(state.range(0)));
                                         for (auto _ : state) benchmark::DoNotOptimize(run(text));
                                         state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
                                       });
      configure(b);
    }
  }
}

}  // namespace

void keep_heap() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_TOP_PAD, 256 << 20);
#else
  std::fprintf(stderr, "--keep_heap needs the GNU C library; ignored\n");
#endif
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keep_heap") == 0) {
      keep_heap();
      std::memmove(argv + i, argv + i + 1, static_cast<std::size_t>(argc - i) * sizeof(char*));
      --argc;
      break;
    }
  }
  benchmark::Initialize(&argc, argv);
  register_all();
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  benchmark::Shutdown();
  return 0;
}
