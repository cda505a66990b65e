// The photo commands' blocking steps over a day's shoot against 10 phone journals: the photo
// sheet as the command reads it (the index, the catalog with each photo's source files, the
// journals; 20,000 and 80,000 photos), a move of two photos (its reads, matching pass and one
// decision write; 5,000 and 20,000 photos), and the first request for an image, which finds its
// photo by key among every row. The 20,000-photo sheet should stay under 1.5 s, and the sheet of
// four times as many photos within five times its time (a pass that grows with the square of the
// photos takes sixteen).
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <memory>

#include "bench/shoot.hpp"
#include "photo/image_key.hpp"
#include "scan/moves.hpp"
#include "scan/photo_files.hpp"
#include "scan/tests/ledgers_fixture.hpp"

namespace {

using namespace pexa_scan;
using pexa_bench::kJob;
using pexa_bench::Shoot;
namespace fs = std::filesystem;

Shoot& shoot(int photos) {
  static std::map<int, std::unique_ptr<Shoot>> shoots;
  auto& s = shoots[photos];
  if (!s) s = std::make_unique<Shoot>(photos);
  return *s;
}

std::map<std::string, double> g_seconds;

template <class F>
void timed(benchmark::State& state, const std::string& name, F&& f) {
  pexa_bench::timed(state, g_seconds, name + "/" + std::to_string(state.range(0)), static_cast<double>(state.range(0)),
                    std::forward<F>(f));
}

void BM_Sheet(benchmark::State& state) {
  auto& s = shoot(static_cast<int>(state.range(0)));
  timed(state, "sheet", [&] {
    SheetRequest r{s.journals, s.dir, kJob, s.roster, {}};
    benchmark::DoNotOptimize(photo_sheet_blocking(std::move(r)));
  });
}

void BM_MoveTwoPhotos(benchmark::State& state) {
  auto& s = shoot(static_cast<int>(state.range(0)));
  moves::MoveInput in;
  in.scan_dir = s.dir;
  in.job = kJob;
  in.journals = s.journals;
  in.roster = s.roster;
  in.now_ms = pexa_bench::kStart + 86'400'000;
  auto it = s.rows.begin();
  moves::Move move;
  move.photos = {std::next(it, 10)->first, std::next(it, 20)->first};
  bool refused = false;
  timed(state, "move", [&] {
    ++in.now_ms;
    const auto answer = moves::move_photos_blocking(move, in);
    refused = refused || !std::holds_alternative<moves::Moved::Done>(answer.arm);
  });
  if (refused) state.SkipWithError("a move was refused");
}

// The last row in index order: every row's key is worked out before it is found.
void BM_FirstImageRequest(benchmark::State& state) {
  auto& s = shoot(static_cast<int>(state.range(0)));
  const fs::path roster = s.dir / "names.roster";
  std::ofstream(roster) << "sealed";
  const std::string key = pexa_photo::image_key(s.rows.rbegin()->second);
  const pexa_photo::DiskPhotoReader reader;
  const auto ledgers = pexa_scan::testing::test_ledgers();
  timed(state, "image", [&] {
    benchmark::DoNotOptimize(thumb_for(s.dir, roster, key, pexa_photo::ImageKind::Thumbnail, reader, ledgers));
  });
}

void BM_Figures(benchmark::State& state) {
  for (auto _ : state) {
  }
  if (const auto sheet = g_seconds.find("sheet/20000"); sheet != g_seconds.end()) {
    state.counters["sheet_20000_s"] = sheet->second;
    state.counters["sheet_20000_under_1.5s"] = sheet->second < 1.5 ? 1 : 0;
    pexa_bench::goal("photo sheet of 20,000 photos, mean of 5", sheet->second, pexa_bench::Goal::Below, 1.5, " s", 3);
  }
  if (const auto growth = pexa_bench::ratio(state, g_seconds, "sheet_80000_vs_20000", "sheet/80000", "sheet/20000"))
    pexa_bench::goal("photo sheet, 80,000 photos over 20,000, mean of 5", *growth, pexa_bench::Goal::AtMost, 5, "x");
  pexa_bench::ratio(state, g_seconds, "move_20000_vs_5000", "move/20000", "move/5000");
  pexa_bench::ratio(state, g_seconds, "move_vs_sheet_20000", "move/20000", "sheet/20000");
}

BENCHMARK(BM_Sheet)->Arg(20'000)->Arg(80'000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveTwoPhotos)->Arg(5'000)->Arg(20'000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstImageRequest)->Arg(20'000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Figures)->Iterations(1);

}  // namespace
