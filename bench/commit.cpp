// The commit pass over a job of 2,000 camera-like JPEGs (about 400 KB each) on 2, 4 and 6 worker
// threads, printed as photos per second and the ratio to 2 threads. Each round starts from the
// original files and an empty ledger, so every photo is written with its header kept.
//
// PEXA_BENCH_COMMIT_PHOTOS sets how many photos (2,000 by default); they are generated once into
// build/bench-data/commit-jpegs/.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "desktop/commit/pass.hpp"
#include "photo/tests/synth.hpp"
#include "platform/file.hpp"

namespace {

namespace fs = std::filesystem;
namespace s = pexa_photo::synth;
namespace commit = pexa_desktop::commit;

std::size_t photo_count() {
  const char* n = std::getenv("PEXA_BENCH_COMMIT_PHOTOS");
  return n ? static_cast<std::size_t>(std::strtoul(n, nullptr, 10)) : 2000;
}

fs::path data_dir() {
  const char* build = std::getenv("PEXA_BUILD_DIR");
  return fs::path(build ? build : "build") / "bench-data" / "commit-jpegs";
}

std::string camera_file(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  s::TiffSpec t;
  t.ifd0.entries = {s::ascii(0x010F, "Maker"), s::ascii(0x0110, "Model 5"), s::ascii(0x8298, "Studio")};
  std::string scan(400'000, '\0');
  for (std::size_t i = 0; i + 8 <= scan.size(); i += 8) {
    const std::uint64_t v = rng() & 0xFEFEFEFEFEFEFEFEull;  // no 0xFF: no markers inside the data
    std::memcpy(scan.data() + i, &v, 8);
  }
  std::string jpeg = s::jpeg(s::app1_exif(s::tiff(t)));
  jpeg.insert(jpeg.size() - 2, scan);
  return jpeg;
}

struct Job {
  fs::path originals = data_dir() / "originals";
  fs::path shoot = data_dir() / "shoot";
  fs::path scan = data_dir() / "scan";
  std::vector<std::string> names;

  Job() {
    fs::create_directories(originals);
    for (std::size_t i = 0; i < photo_count(); ++i) {
      names.push_back("IMG_" + std::to_string(i) + ".JPG");
      const auto p = originals / names.back();
      if (!fs::exists(p)) std::ofstream(p, std::ios::binary) << camera_file(i);
    }
  }
  void reset() {
    fs::remove_all(shoot);
    fs::remove_all(scan);
    fs::create_directories(scan);
    fs::copy(originals, shoot, fs::copy_options::recursive);
  }
  commit::PassInput input(unsigned threads) const {
    commit::PassInput in;
    in.scan_dir = scan;
    in.folder = shoot;
    in.at_ms = 1000;
    in.processors = threads;
    for (std::size_t i = 0; i < names.size(); ++i)
      in.entries.push_back({shoot / names[i], names[i], {"c" + std::to_string(i)}, {static_cast<std::int64_t>(i)}});
    return in;
  }
};

Job& job() {
  static Job j;
  return j;
}

std::map<unsigned, double> g_rate;

void BM_CommitPass(benchmark::State& state) {
  const auto threads = static_cast<unsigned>(state.range(0));
  double seconds = 0, photos = 0;
  for (auto _ : state) {
    state.PauseTiming();
    job().reset();
    const auto in = job().input(threads);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const auto out = commit::run_pass(in);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!out.written() || out.written()->written != in.entries.size()) state.SkipWithError("not every photo was written");
    photos += static_cast<double>(in.entries.size());
  }
  g_rate[threads] = photos / seconds;
  state.counters["photos/s"] = photos / seconds;
  if (g_rate.contains(2)) state.counters["x 2 threads"] = g_rate[threads] / g_rate[2];
}
BENCHMARK(BM_CommitPass)->Arg(2)->Arg(4)->Arg(6)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
