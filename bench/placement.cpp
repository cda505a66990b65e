// Placing a day's shoot: 20,000 photos of 4 camera bodies against 10 phone journals of 500 taps.
// The matching pass with its photo entries is timed against reading the same photos.jsonl, in the
// same run (the ratio should stay below 3); the whole placement read of the job is reported too.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "bench/shoot.hpp"

namespace {

using namespace pexa_scan;

constexpr int kPhotos = 20'000;
using pexa_bench::kJob;
using pexa_bench::Shoot;

Shoot& shoot() {
  static Shoot s(kPhotos);
  return s;
}

std::map<std::string, double> g_seconds;

template <class F>
void timed(benchmark::State& state, const std::string& name, F&& f) {
  pexa_bench::timed(state, g_seconds, name, kPhotos, std::forward<F>(f));
}

void BM_ReadPhotos(benchmark::State& state) {
  auto& s = shoot();
  timed(state, "read", [&] { benchmark::DoNotOptimize(pexa_store::scan::read_photos(s.dir)); });
}

void BM_MatchingPass(benchmark::State& state) {
  auto& s = shoot();
  const auto table = PhotoTable::of(s.rows, {});
  timed(state, "pass", [&] {
    const auto placement = placement_inputs(table.all, {}, {}, s.journals);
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
