// Passes that look up every photo of a job in its source catalog, at 20,000 and at 80,000
// photos: the source file of every photo as the upload plan finds them (one finder for the job,
// asked for each photo), and the survey's reading of the kept digests, which checks each kept
// frame against the catalog's source of its photo and the file itself. Four times as many
// photos should take at most five times as long (a walk of the whole catalog for each photo
// takes sixteen), in processor time.
//
// Each job lies in a temporary folder of its own: one small file for each photo in a card folder,
// the catalog a scan leaves, and the digests a survey wrote.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "bench/ratio.hpp"
#include "platform/photo_file.hpp"
#include "scan/catalog.hpp"
#include "scan/source_of.hpp"
#include "store/scan/scan_file.hpp"
#include "upload/ledger/digests_file.hpp"
#include "upload/ledger/run_record.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace sources = pexa_scan::sources;

struct Job {
  fs::path dir = fs::temp_directory_path() / ("pexa-bench-lookups-" + std::to_string(std::random_device{}()));
  fs::path root = dir / "Shoot";
  fs::path scan_dir = dir / "scan";
  std::vector<std::string> photos;

  explicit Job(int n) {
    fs::create_directories(root / "Card A");
    auto catalog = sources::Catalog::fresh(root);
    pexa_upload::engine::KeptDigests kept;
    std::set<std::string> frames;
    for (int i = 0; i < n; ++i) {
      const std::string id = "Card A/IMG_" + std::to_string(100'000 + i) + ".JPG";
      const fs::path file = root / id;
      std::ofstream(file, std::ios::binary) << "photo " << i;
      photos.push_back(id);
      catalog.sources.emplace_hint(catalog.sources.end(), id, sources::SourceEntry{file, id, std::string(64, 'a'), false, true});
      const auto times = pexa_platform::file_times(file);
      if (!times) throw std::runtime_error("could not stat " + file.string());
      pexa_upload::engine::KeptDigest d;
      d.size = times->size;
      d.modified = times->modified;
      d.digest.sha256 = std::string(64, 'b');
      kept.emplace(id, d);
      frames.insert(id);
    }
    if (!pexa_store::scan::write_scan_file(scan_dir, pexa_store::scan::ScanFile::bound(root, 1)))
      throw std::runtime_error("could not write scan.json");
    if (!sources::write_catalog(catalog, scan_dir).ok()) throw std::runtime_error("could not write sources.json");
    if (!pexa_upload::engine::write_digests(scan_dir, root, frames, kept, std::string(pexa_upload::engine::kCodePrefix), {})
             .ok())
      throw std::runtime_error("could not write the digests");
  }
  ~Job() { fs::remove_all(dir); }
};

Job& job(int n) {
  static std::map<int, std::unique_ptr<Job>> jobs;
  auto& j = jobs[n];
  if (!j) j = std::make_unique<Job>(n);
  return *j;
}

std::map<std::string, double> seconds;

// Times each iteration by hand and keeps the mean processor seconds of this thread under `name`
// and the size: both passes run on one thread, and on a shared machine the wall time of the
// larger job takes in whatever else the cores were given to meanwhile. The wall time is kept as a
// counter beside it.
template <class F>
void timed(benchmark::State& state, const std::string& name, F&& f) {
  double total = 0, wall = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const double processor = pexa_bench::thread_seconds();
    f();
    const double s = pexa_bench::thread_seconds() - processor;
    wall += std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(s);
    total += s;
  }
  seconds[name + "/" + std::to_string(state.range(0))] = total / static_cast<double>(state.iterations());
  state.counters["photos"] = static_cast<double>(state.range(0));
  state.counters["wall_ms"] = wall / static_cast<double>(state.iterations()) * 1e3;
}

void BM_SourceOfEveryPhoto(benchmark::State& state) {
  auto& j = job(static_cast<int>(state.range(0)));
  const auto scan = *pexa_store::scan::read_scan_file(j.scan_dir);
  std::size_t found = 0;
  timed(state, "sources", [&] {
    found = 0;
    const sources::SourceFinder source_of(j.scan_dir, scan);
    for (const auto& photo : j.photos) found += source_of(photo).ok();
  });
  if (found != j.photos.size()) state.SkipWithError("a photo had no source");
}

void BM_KeptDigestsRead(benchmark::State& state) {
  auto& j = job(static_cast<int>(state.range(0)));
  std::size_t read = 0;
  timed(state, "digests", [&] {
    read = pexa_upload::engine::read_digests(j.scan_dir, j.root, std::string(pexa_upload::engine::kCodePrefix)).size();
  });
  if (read != j.photos.size()) state.SkipWithError("a kept digest was not trusted");
}

void BM_Growth(benchmark::State& state) {
  for (auto _ : state) {
  }
  if (const auto r = pexa_bench::ratio(state, seconds, "sources_growth", "sources/80000", "sources/20000"))
    pexa_bench::goal("source file of every photo, 80,000 photos over 20,000, processor time, mean of 3", *r,
                     pexa_bench::Goal::AtMost, 5, "x");
  if (const auto r = pexa_bench::ratio(state, seconds, "digests_growth", "digests/80000", "digests/20000"))
    pexa_bench::goal("kept digests read, 80,000 frames over 20,000, processor time, mean of 3", *r,
                     pexa_bench::Goal::AtMost, 5, "x");
}

BENCHMARK(BM_SourceOfEveryPhoto)->Arg(20'000)->Arg(80'000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeptDigestsRead)->Arg(20'000)->Arg(80'000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Growth)->Iterations(1);

}  // namespace
