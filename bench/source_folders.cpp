// The folder walk against sha256sum over the same files in the same run (both read every byte;
// the ratio of their MB/s is what matters), and the Photo Folders sheet's reading of a job with
// 20,000 sources.
//
//   walk_folder: 10,000 photo files of 100 KiB (about 1 GB), warm in the page cache
//   source_folders: 20,000 catalog sources under two roots, a third of them held
//
// Goals: the walk at least 0.8 of sha256sum's rate; the sheet's reading within 50 ms, the budget
// of the other sheets a person waits on (names, uploads).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/ratio.hpp"
#include "platform/file.hpp"
#include "scan/catalog.hpp"
#include "scan/folders.hpp"
#include "scan/tests/ledgers_fixture.hpp"
#include "scan/walk.hpp"
#include "store/scan/scan_file.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10'000;
constexpr std::size_t kFileBytes = 100 * 1024;

fs::path shoot() {
    fs::path d = pexa_platform::create_temp_directory("pexa-bench-walk-").value();
    std::mt19937_64 random(7);
    std::string bytes(kFileBytes, '\0');
    for (int i = 0; i < kFiles; ++i) {
      for (auto& b : bytes) b = static_cast<char>(random());
      const fs::path folder = d / ("Day " + std::to_string(i % 4)) / ("Class " + std::to_string(i % 25));
      fs::create_directories(folder);
      std::ofstream(folder / ("IMG_" + std::to_string(i) + ".JPG"), std::ios::binary) << bytes;
    }
    return d;
}

double seconds_of(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_WalkFolderAgainstSha256sum(benchmark::State& state) {
  const fs::path dir = shoot();
  const std::string sha256sum = "find " + dir.string() + " -type f -print0 | xargs -0 sha256sum >/dev/null";
  (void)std::system(sha256sum.c_str());  // warms the page cache
  const double megabytes = static_cast<double>(kFiles) * kFileBytes / 1e6;
  double worst = INFINITY;
  for (auto _ : state) {
    std::size_t listed = 0;
    const double ours = seconds_of([&] {
      auto walked = pexa_scan::walk::walk_folder(dir, [] { return true; });
      listed = walked ? walked.value().files.size() : 0;
    });
    const double theirs = seconds_of([&] { (void)std::system(sha256sum.c_str()); });
    state.SetIterationTime(ours);
    state.counters["walk_MBps"] = megabytes / ours;
    state.counters["sha256sum_MBps"] = megabytes / theirs;
    state.counters["walk_over_sha256sum"] = theirs / ours;
    std::printf("source_folders: walked %zu files (%.0f MB): walk_folder %.0f MB/s, sha256sum %.0f MB/s, ratio %.2f (at least 0.8 wanted)\n",
                listed, megabytes, megabytes / ours, megabytes / theirs, theirs / ours);
    worst = std::min(worst, listed == kFiles ? theirs / ours : 0);
  }
  pexa_bench::goal("folder walk of 10,000 files over sha256sum's rate, worse of 2", worst, pexa_bench::Goal::AtLeast, 0.8,
                   "x");
  fs::remove_all(dir);
}
BENCHMARK(BM_WalkFolderAgainstSha256sum)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SourceFolders20k(benchmark::State& state) {
  const fs::path dir = pexa_platform::create_temp_directory("pexa-bench-folders-").value();
  const fs::path scan_dir = dir / "Scans/acct/42";
  const fs::path root = dir / "Photos";
  fs::create_directories(root);
  (void)pexa_store::scan::write_scan_file(scan_dir, pexa_store::scan::ScanFile::bound(root, 1));
  pexa_scan::sources::Catalog catalog = pexa_scan::sources::Catalog::fresh(root);
  catalog.roots.push_back(dir / "Backup");
  for (int i = 0; i < 20'000; ++i) {
    const std::string key = "Day " + std::to_string(i % 4) + "/IMG_" + std::to_string(i) + ".JPG";
    catalog.sources[key] = {(i % 2 ? root : dir / "Backup") / key, key, std::string(64, 'a'), i % 3 == 0, true, std::nullopt};
    catalog.equivalents[key] = {std::string(64, 'a')};
  }
  (void)pexa_scan::sources::write_catalog(catalog, scan_dir);
  const auto ledgers = pexa_scan::testing::test_ledgers();
  double worst = 0;
  for (auto _ : state) {
    const double took = seconds_of([&] {
      auto reading = pexa_scan::sources::folders_reading(scan_dir, ledgers);
      benchmark::DoNotOptimize(reading);
    });
    worst = std::max(worst, took);
  }
  pexa_bench::goal("Photo Folders sheet of 20,000 sources, worst of 20", worst * 1e3, pexa_bench::Goal::Below, 50, " ms", 1);
  if (std::getenv("PEXA_BENCH_KEEP")) std::printf("kept %s\n", scan_dir.c_str());
  else fs::remove_all(dir);
}
BENCHMARK(BM_SourceFolders20k)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
