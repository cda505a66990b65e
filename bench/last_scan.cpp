// The finish of a re-scan after a write: every photo's images made for the last scan go, since the
// write gave each file another size and time, so another image key (three files a photo).
//
//   restore_thumbs: 20,000 rows going, none kept, 60,000 image files removed; and as a day leaves
//   them, 20,000 tiles with a thumbnail for one photo in a hundred (made when the photo is opened)
//
// A figure, printed: the re-scan's band shows no step while this runs, so it is the part of the
// re-scan's last stand-still that grows with the job.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/file.hpp"
#include "scan/last_scan.hpp"
#include "scan/thumb_key.hpp"

namespace {

namespace fs = std::filesystem;

void BM_RestoreThumbsAfterAWrite(benchmark::State& state) {
  constexpr int kRows = 20'000;
  const fs::path dir = pexa_platform::create_temp_directory("pexa-bench-last-scan-").value();
  fs::create_directories(dir / "thumbs");
  pexa_store::scan::PhotoIndex going, staying;
  for (int i = 0; i < kRows; ++i) {
    pexa_store::scan::PhotoRow row;
    row.id = "Card A/IMG_" + std::to_string(10000 + i) + ".JPG";
    row.size = 7000;
    row.mtime_ms = 1'700'000'000'000;
    row.thumb = pexa_core::photo::ThumbState::Made{};
    going.emplace(row.id, row);
    row.size += 512;  // as written: the codes make it longer
    staying.emplace(row.id, row);
  }
  double took = 0;
  for (auto _ : state) {
    const bool every_kind = state.range(0) == 1;
    int n = 0;
    for (const auto& [id, row] : going) {
      const bool opened = every_kind || n++ % 100 == 0;
      for (const char* end : {".tile.jpg", ".jpg", ".large.jpg"})
        if (opened || std::string_view(end) == ".tile.jpg") std::ofstream(dir / "thumbs" / (pexa_scan::thumb_key(row) + end)) << "i";
    }
    const auto began = std::chrono::steady_clock::now();
    pexa_scan::last_scan::restore_thumbs(dir, going, staying);
    took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    state.SetIterationTime(took);
  }
  std::printf("last_scan: restore_thumbs removed the images of %d rows (%s) in %.0f ms\n", kRows,
              state.range(0) == 1 ? "every kind" : "tiles, a thumbnail in a hundred", took * 1e3);
  fs::remove_all(dir);
}
BENCHMARK(BM_RestoreThumbsAfterAWrite)->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
