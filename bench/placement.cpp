// Placing a day's shoot: 20,000 photos of 4 camera bodies against 10 phone journals of 500 taps.
// The matching pass with its photo entries is timed against reading the same photos.jsonl, in the
// same run (the ratio should stay below 3); the whole placement read of the job is reported too.
//
// Both sides are timed alike, in their steady state: each runs once untimed first, and the ratios
// compare the median iteration of each, so that a burst of load on a shared machine moves neither.
// glibc's allocator starts at the thresholds it moves itself to in a long-running process once a
// large block has been freed (mmap at 32 MiB, trim at twice that); with its start-up thresholds
// every pass would hand its heap back on the way out and fault it in again on the next one.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bench/shoot.hpp"

namespace {

using namespace pexa_scan;

constexpr int kPhotos = 20'000;
using pexa_bench::kJob;
using pexa_bench::Shoot;

Shoot& shoot() {
  static Shoot s = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    return Shoot(kPhotos);
  }();
  return s;
}

std::map<std::string, double> g_seconds;

// Runs `f` once untimed, then times each iteration by hand; keeps the median seconds under `name`.
template <class F>
void timed(benchmark::State& state, const std::string& name, F&& f) {
  f();
  std::vector<double> runs;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    runs.push_back(s);
  }
  std::nth_element(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(runs.size() / 2), runs.end());
  g_seconds[name] = runs[runs.size() / 2];
  state.counters["photos"] = kPhotos;
  state.counters["median_ms"] = g_seconds[name] * 1e3;
}

void BM_ReadPhotos(benchmark::State& state) {
  auto& s = shoot();
  timed(state, "read", [&] { benchmark::DoNotOptimize(pexa_store::scan::read_photos(s.dir)); });
}

void BM_MatchingPass(benchmark::State& state) {
  auto& s = shoot();
  const auto table = PhotoTable::of(s.rows, {});
  timed(state, "pass", [&] {
    const auto placement = placement_inputs(table, {}, {}, s.journals);
    benchmark::DoNotOptimize(matching_pass(kJob, table, s.journals, placement, s.roster, {}, {}));
  });
}

void BM_PlacementRead(benchmark::State& state) {
  auto& s = shoot();
  timed(state, "sheet", [&] {
    SheetRequest r{s.journals, s.dir, kJob, s.roster, {}};
    benchmark::DoNotOptimize(photo_sheet_blocking(std::move(r)));
  });
}

void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  pexa_bench::ratio(state, g_seconds, "pass_vs_read", "pass", "read");
  pexa_bench::ratio(state, g_seconds, "whole_read_vs_read", "sheet", "read");
}

BENCHMARK(BM_ReadPhotos)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchingPass)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlacementRead)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratios)->Iterations(1);

}  // namespace
