// Staging time of a page that is only a run of empty <noscript></noscript> pairs, by page
// size: the figures (and the fitted complexity printed at the end) must stay linear.
//   build/bench/bench_html_rewrite
#include <benchmark/benchmark.h>

#include <filesystem>

#include "support/temp_dir.hpp"
#include "update/staging.hpp"

namespace {
std::string noscript_run(size_t bytes) {
  constexpr std::string_view kPair = "<noscript></noscript>";
  std::string page;
  page.reserve(bytes + kPair.size());
  while (page.size() < bytes) page += kPair;
  return page;
}

void BM_PreparePage(benchmark::State& state) {
  const std::string page = noscript_run(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(update::prepare_html(page));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_PreparePage)
    ->RangeMultiplier(2)
    ->Range(16 << 10, 512 << 10)
    ->Complexity(benchmark::oN);

void BM_StagePage(benchmark::State& state) {
  const std::vector<update::bundle_zip::Entry> entries = {
      {"index.html", noscript_run(static_cast<size_t>(state.range(0)))}};
  test_support::TempDir dir;
  for (auto _ : state) {
    if (!update::stage_entries(dir.path(), "1", entries)) state.SkipWithError("staging failed");
    state.PauseTiming();
    std::filesystem::remove_all(dir.path() / "1");
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * entries[0].data.size()));
}
BENCHMARK(BM_StagePage)->RangeMultiplier(2)->Range(16 << 10, 512 << 10)->Complexity(benchmark::oN);
}  // namespace

BENCHMARK_MAIN();
