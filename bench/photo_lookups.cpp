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

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/ratio.hpp"
#include "platform/photo_file.hpp"
#include "scan/catalog.hpp"
#include "scan/source_of.hpp"
#include "store/scan/scan_file.hpp"
#include "upload/ledger/digests_file.hpp"
#include "upload/ledger/run_record.hpp"

namespace {

namespace fs = std::filesystem;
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

constexpr int kRounds = 5;

// The processor seconds of this thread that `f` takes: both passes run on one thread, and on a
// shared machine the wall time of the larger job takes in whatever else the cores were given to
// meanwhile.
template <class F>
double processor_seconds(F&& f) {
  const double start = pexa_bench::thread_seconds();
  f();
  return pexa_bench::thread_seconds() - start;
}

// Both passes at both sizes, one round after another, each round timing the smaller job and then
// the larger one: the machine's memory is slower in some minutes than in others, and a run that
// timed every round of one size before the other once moved the growth from 3.2 to 5.5. A run's
// growth is the median of its rounds' ratios.
void BM_Rounds(benchmark::State& state) {
  auto& small = job(20'000);
  auto& large = job(80'000);
  const auto sources_of = [](Job& j) {
    const auto scan = *pexa_store::scan::read_scan_file(j.scan_dir);
    std::size_t found = 0;
    const double s = processor_seconds([&] {
      const sources::SourceFinder source_of(j.scan_dir, scan);
      for (const auto& photo : j.photos) found += source_of(photo).ok();
    });
    return found == j.photos.size() ? s : -1;
  };
  const auto digests_of = [](Job& j) {
    std::size_t read = 0;
    const double s = processor_seconds([&] {
      read = pexa_upload::engine::read_digests(j.scan_dir, j.root, std::string(pexa_upload::engine::kCodePrefix)).size();
    });
    return read == j.photos.size() ? s : -1;
  };
  std::vector<double> sources_small, sources_large, digests_small, digests_large, sources_growth, digests_growth;
  for (auto _ : state) {
    for (int r = 0; r < kRounds; ++r) {
      sources_small.push_back(sources_of(small));
      sources_large.push_back(sources_of(large));
      digests_small.push_back(digests_of(small));
      digests_large.push_back(digests_of(large));
      for (const double s : {sources_small.back(), sources_large.back(), digests_small.back(), digests_large.back()})
        if (s < 0) return state.SkipWithError("a photo had no source, or a kept digest was not trusted");
      sources_growth.push_back(sources_large.back() / sources_small.back());
      digests_growth.push_back(digests_large.back() / digests_small.back());
    }
  }
  const auto ms = [](const std::vector<double>& v) { return pexa_bench::spread(v).median * 1e3; };
  state.counters["sources_20000_ms"] = ms(sources_small);
  state.counters["sources_80000_ms"] = ms(sources_large);
  state.counters["digests_20000_ms"] = ms(digests_small);
  state.counters["digests_80000_ms"] = ms(digests_large);
  const double sg = pexa_bench::spread(sources_growth).median, dg = pexa_bench::spread(digests_growth).median;
  state.counters["sources_growth"] = sg;
  state.counters["digests_growth"] = dg;
  std::printf("photo_lookups: %d rounds, processor time, medians: the source of every photo %.1f ms at 20,000, "
              "%.1f ms at 80,000; the kept digests %.1f ms and %.1f ms\n",
              kRounds, ms(sources_small), ms(sources_large), ms(digests_small), ms(digests_large));
  pexa_bench::goal("source file of every photo, 80,000 photos over 20,000, processor time, median of 5 rounds", sg,
                   pexa_bench::Goal::AtMost, 5, "x");
  pexa_bench::goal("kept digests read, 80,000 frames over 20,000, processor time, median of 5 rounds", dg,
                   pexa_bench::Goal::AtMost, 5, "x");
}

BENCHMARK(BM_Rounds)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
