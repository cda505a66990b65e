// Reading capture metadata and the code-bearing header of camera JPEGs (6000×4000, Exif with an
// IFD1 thumbnail, XMP, an ICC profile), warm, one run, on one thread and on six; and the same
// facts read by `exiftool -fast` and by `exiv2` (the seven capture tags, Copyright, UserComment)
// in the same run, printed as ratios.
//
// The photos are bench/camera_photos.hpp's 2,000 camera-size frames (PEXA_BENCH_PHOTOS sets how
// many). Every side reads only each file's head (its segments up to the picture), so the frame's
// size changes nothing here; the heads of all 2,000 stay in the page cache after the warming run.
// The goal: ours on one thread at least as fast as each peer tool.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio.hpp"
#include "photo/exif.hpp"
#include "photo/header.hpp"
#include "bench/camera_photos.hpp"

namespace {

namespace fs = std::filesystem;
namespace s = pexa_photo::synth;
using pexa_core::photo::Container;

using pexa_bench::data_dir;
using pexa_bench::photos;

double one_thread_seconds = 0;
// Ours on one thread at least as fast as each peer tool.
constexpr double kOverPeers = 1;

void read_all(const std::vector<fs::path>& files, int threads) {
  std::atomic<std::size_t> next{0}, ok{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (std::size_t i = next++; i < files.size(); i = next++) {
        auto meta = pexa_photo::exif::read_meta(files[i], Container::Jpeg);
        auto head = pexa_photo::header::read_header(files[i], Container::Jpeg);
        if (meta.ok() && head.ok()) ++ok;
      }
    });
  }
  for (auto& t : pool) t.join();
  if (ok != files.size()) std::fprintf(stderr, "photo_meta: %zu of %zu read\n", ok.load(), files.size());
}

void BM_ReadMetaAndHeader(benchmark::State& state) {
  const auto& files = photos();
  read_all(files, 1);  // warm the page cache
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    read_all(files, static_cast<int>(state.range(0)));
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(secs);
    if (state.range(0) == 1) one_thread_seconds = secs;
  }
  state.counters["photos"] = static_cast<double>(files.size());
  state.counters["photos_per_s"] = benchmark::Counter(static_cast<double>(files.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadMetaAndHeader)->Arg(1)->Arg(6)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Runs a peer tool over every photo in one process and answers its wall time in seconds.
double run_tool(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int rc = std::system((command + " >/dev/null 2>&1").c_str());
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rc != 0) std::fprintf(stderr, "photo_meta: `%s` answered %d\n", command.c_str(), rc);
  return secs;
}

void BM_PeerTools(benchmark::State& state) {
  const auto& files = photos();
  const fs::path list = data_dir() / "files.txt";
  {
    std::ofstream out(list);
    for (const auto& f : files) out << f.string() << "\n";
  }
  const std::string tags = "-DateTimeOriginal -SubSecTimeOriginal -Model -SerialNumber -Orientation "
                           "-ExifImageWidth -ExifImageHeight -Copyright -UserComment";
  const std::string keys =
      "-g Exif.Photo.DateTimeOriginal -g Exif.Photo.SubSecTimeOriginal -g Exif.Image.Model "
      "-g Exif.Photo.BodySerialNumber -g Exif.Image.Orientation -g Exif.Photo.PixelXDimension "
      "-g Exif.Photo.PixelYDimension -g Exif.Image.Copyright -g Exif.Photo.UserComment";
  for (auto _ : state) {
    const double exiftool = run_tool("exiftool -fast -s -s -s " + tags + " -@ " + list.string());
    const double exiv2 = run_tool("xargs -a " + list.string() + " exiv2 -q -Pkv " + keys);
    state.SetIterationTime(exiftool + exiv2);
    state.counters["exiftool_s"] = exiftool;
    state.counters["exiv2_s"] = exiv2;
    if (one_thread_seconds > 0) {
      state.counters["exiftool_over_ours_1t"] = exiftool / one_thread_seconds;
      state.counters["exiv2_over_ours_1t"] = exiv2 / one_thread_seconds;
      std::printf("photo_meta: %zu photos; ours one thread %.3f s; exiftool -fast %.3f s (%.1fx); exiv2 %.3f s (%.1fx)\n",
                  files.size(), one_thread_seconds, exiftool, exiftool / one_thread_seconds, exiv2, exiv2 / one_thread_seconds);
    }
    const std::string n = pexa_bench::grouped(static_cast<long long>(files.size()));
    const double ours = one_thread_seconds > 0 ? one_thread_seconds : INFINITY;
    pexa_bench::goal("metadata and header of " + n + " photos, exiftool -fast over ours (one thread)", exiftool / ours,
                     pexa_bench::Goal::AtLeast, kOverPeers, "x", 1);
    pexa_bench::goal("metadata and header of " + n + " photos, exiv2 over ours (one thread)", exiv2 / ours,
                     pexa_bench::Goal::AtLeast, kOverPeers, "x", 1);
  }
}
BENCHMARK(BM_PeerTools)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
