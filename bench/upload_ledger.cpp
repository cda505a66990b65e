// A job's upload ledger at the size of a large upload: 100,000 lines over 20,000 frames (each
// frame sent, answered, filed under a password, its stored size checked and read back). Reading
// and folding it whole is what the board, the survey and every run do; it should stay under a
// second. An append flushes to disk and must not grow with the ledger: the cost of one append to
// a ledger of 100,000 lines is printed against the cost at 1,000 lines (the ratio should stay
// within 2).
//
// Counters: lines, frames, the file's size, and for the append case the mean time of one append
// at each size with their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ratio.hpp"
#include "bench/upload_frames.hpp"
#include "platform/file.hpp"
#include "upload/ledger/ledger.hpp"

namespace {

using namespace pexa_upload::ledger;

constexpr int kFrames = 20'000;
using pexa_bench::kLinesPerFrame;

// A ledger of `lines` lines (a "begun" line, then frames) in a fresh folder; empty on failure.
std::filesystem::path ledger_of(int lines) {
  const auto dir = pexa_platform::create_temp_directory("pexa-bench-ledger-").value();
  return pexa_bench::write_ledger(dir, lines) ? dir : std::filesystem::path();
}

void BM_ReadAndFoldALargeLedger(benchmark::State& state) {
  const auto dir = ledger_of(kFrames * kLinesPerFrame);
  if (dir.empty()) return state.SkipWithError("the ledger could not be made");
  std::uint64_t lines = 0;
  std::size_t frames = 0;
  double worst = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto record = UploadLedger::at(dir)->read();
    worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!record) return state.SkipWithError("the ledger did not read");
    lines = record->lines;
    frames = record->frame_states.size();
    benchmark::DoNotOptimize(record);
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(dir / "upload.jsonl")) / 1e6;
  pexa_bench::goal("upload ledger of 100,000 lines read and folded, worst of 5", worst, pexa_bench::Goal::Below, 1, " s", 3);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReadAndFoldALargeLedger)->Unit(benchmark::kMillisecond)->Iterations(5);

// The mean time of one locked append (one "spent" line) to the ledger in `dir`, over `count`.
double append_seconds(const std::filesystem::path& dir, int count) {
  auto handle = UploadLedger::at(dir);
  Event spent;
  spent.kind = Kind::Spent;
  spent.bytes = 1;
  spent.active_ms = 1;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i)
    if (!handle->append_locked({spent}, 1718000000000 + i).ok()) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count;
}

void BM_AppendAtOneThousandAndAtOneHundredThousandLines(benchmark::State& state) {
  const auto small = ledger_of(1'000);
  const auto large = ledger_of(100'000);
  if (small.empty() || large.empty()) return state.SkipWithError("the ledgers could not be made");
  double at_small = 0, at_large = 0;
  for (auto _ : state) {
    // Interleaved, so that a busy disk weighs on both alike.
    for (int round = 0; round < 5; ++round) {
      at_small += append_seconds(small, 40);
      at_large += append_seconds(large, 40);
    }
  }
  state.counters["append_ms_at_1000"] = at_small / 5 / state.iterations() * 1e3;
  state.counters["append_ms_at_100000"] = at_large / 5 / state.iterations() * 1e3;
  state.counters["ratio_100000_to_1000"] = at_large / at_small;
  pexa_bench::goal("upload ledger append at 100,000 lines over at 1,000", at_large / at_small, pexa_bench::Goal::AtMost, 2, "x");
  std::filesystem::remove_all(small);
  std::filesystem::remove_all(large);
}
BENCHMARK(BM_AppendAtOneThousandAndAtOneHundredThousandLines)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
