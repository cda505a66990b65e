// Placing a day's shoot: 20,000 photos of 4 camera bodies against 10 phone journals of 500 taps.
// The matching pass with its photo entries is timed against reading the same photos.jsonl, in the
// same run (the ratio should stay below 3 in every run); the whole placement read of the job is
// reported too.
//
// Both sides are timed in ten rounds, each reading the index, then running the pass, then the
// whole read, one after the other, after one untimed round. A run's ratio is the median of its
// rounds' ratios; the worst round is printed beside it. On a shared machine the index read's own
// time moves by up to two times from one moment to the next (it is bound by memory, which the
// other processes share), while neither side is ever descheduled (their processor time equals
// their wall time): timing all of one side's iterations and then all of the other's, as this
// benchmark once did, let a change of load between the two halves move a run's ratio from 1.4
// to 5.2.
//
// glibc's allocator starts at the thresholds it moves itself to in a long-running process once a
// large block has been freed (mmap at 32 MiB, trim at twice that); with its start-up thresholds
// every pass would hand its heap back on the way out and fault it in again on the next one.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/shoot.hpp"
#include "platform/file.hpp"
#include "store/scan/photo_index.hpp"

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

constexpr int kRounds = 10;

double seconds_of(const auto& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PassAgainstRead(benchmark::State& state) {
  auto& s = shoot();
  const auto table = PhotoTable::of(s.rows, {});
  // The index read as a sheet's first reading takes it: the file's bytes read and parsed. (A later
  // reading of an unchanged index is served from what the first kept, which is no read at all.)
  const auto read = [&] {
    auto bytes = pexa_platform::read_file(s.dir / pexa_store::scan::kPhotosFile);
    benchmark::DoNotOptimize(pexa_store::scan::parse_photos(*bytes));
  };
  const auto pass = [&] {
    const auto placement = placement_inputs(table, {}, {}, s.journals);
    benchmark::DoNotOptimize(matching_pass(kJob, table, s.journals, placement, s.roster, {}, {}));
  };
  const auto sheet = [&] {
    SheetRequest r{s.journals, s.dir, kJob, s.roster, {}, {}, false, {}, false};
    benchmark::DoNotOptimize(photo_sheet_blocking(std::move(r)));
  };
  read();
  pass();
  sheet();
  std::vector<double> reads, passes, sheets, ratios, whole;
  for (auto _ : state) {
    const double r = seconds_of(read);
    const double p = seconds_of(pass);
    const double w = seconds_of(sheet);
    state.SetIterationTime(p);
    reads.push_back(r);
    passes.push_back(p);
    sheets.push_back(w);
    ratios.push_back(p / r);
    whole.push_back(w / r);
  }
  const auto ratio = pexa_bench::spread(ratios);
  const auto read_ms = pexa_bench::spread(reads);
  const auto pass_ms = pexa_bench::spread(passes);
  state.counters["photos"] = kPhotos;
  state.counters["read_median_ms"] = read_ms.median * 1e3;
  state.counters["read_worst_ms"] = read_ms.worst * 1e3;
  state.counters["pass_median_ms"] = pass_ms.median * 1e3;
  state.counters["pass_worst_ms"] = pass_ms.worst * 1e3;
  state.counters["sheet_median_ms"] = pexa_bench::spread(sheets).median * 1e3;
  state.counters["pass_vs_read_median"] = ratio.median;
  state.counters["pass_vs_read_worst"] = ratio.worst;
  state.counters["whole_read_vs_read_median"] = pexa_bench::spread(whole).median;
  std::printf("placement: 20,000 photos, %d rounds: read median %.1f ms (worst %.1f), pass median %.1f ms (worst %.1f); "
              "pass over read median %.2fx, worst round %.2fx\n",
              kRounds, read_ms.median * 1e3, read_ms.worst * 1e3, pass_ms.median * 1e3, pass_ms.worst * 1e3, ratio.median,
              ratio.worst);
  pexa_bench::goal("placement pass over the index read, 20,000 photos, worst of 10 rounds", ratio.worst,
                   pexa_bench::Goal::Below, 3, "x");
}

BENCHMARK(BM_PassAgainstRead)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
