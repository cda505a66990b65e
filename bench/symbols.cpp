// Drawing every symbol of the page's list at the sizes a window asks for, and building the
// practice window's script of all of them. The page asks each once per text size and display;
// the practice window is built while the operator waits, so both stay well under a frame (16 ms):
// the worst of 100 runs is held against it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "bench/ratio.hpp"
#include "desktop/symbol.hpp"
#include "desktop/windows_symbols.hpp"

namespace {

using namespace pexa_desktop;

void AllSymbolsAndThePracticeScript(benchmark::State& state) {
  std::size_t bytes = 0;
  double total_ms = 0, worst_ms = 0;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    for (const auto& row : windows_symbols::TABLE) {
      auto drawn = symbol::draw(row.name, 13, 2);
      bytes += drawn ? drawn->url.size() : 0;
    }
    std::string script = symbol::practice_symbols_script();
    bytes += script.size();
    benchmark::DoNotOptimize(script);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    total_ms += ms;
    worst_ms = std::max(worst_ms, ms);
  }
  // The share of the 16 ms budget one pass takes on average: below 1 keeps within a frame.
  double mean_ms = state.iterations() ? total_ms / static_cast<double>(state.iterations()) : 0;
  state.counters["mean_ms"] = mean_ms;
  state.counters["of_budget"] = mean_ms / 16;
  benchmark::DoNotOptimize(bytes);
  pexa_bench::goal("every symbol and the practice script, worst of " + std::to_string(state.iterations()), worst_ms,
                   pexa_bench::Goal::Below, 16, " ms");
}
BENCHMARK(AllSymbolsAndThePracticeScript)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
