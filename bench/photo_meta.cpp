// Reading capture metadata and the code-bearing header of camera JPEGs (6000×4000, Exif with an
// IFD1 thumbnail, XMP, an ICC profile), warm, one run, on one thread and on six; and the same
// facts read by `exiftool -fast` and by `exiv2` (the seven capture tags, Copyright, UserComment)
// in the same run, printed as ratios.
//
// The photos are generated once, seeded, into build/bench-data/photos-6000x4000/ and reused by
// every benchmark that needs camera-size JPEGs. PEXA_BENCH_PHOTOS sets how many (2,000 by
// default; about 8 MB each).
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "photo/exif.hpp"
#include "photo/header.hpp"
#include "photo/tests/synth.hpp"

namespace {

namespace fs = std::filesystem;
namespace s = pexa_photo::synth;
using pexa_core::photo::Container;

std::size_t photo_count() {
  const char* n = std::getenv("PEXA_BENCH_PHOTOS");
  return n ? static_cast<std::size_t>(std::strtoul(n, nullptr, 10)) : 2000;
}

fs::path data_dir() {
  const char* build = std::getenv("PEXA_BUILD_DIR");
  return fs::path(build ? build : "build") / "bench-data" / "photos-6000x4000";
}

// A camera-like picture: smooth shading with grain, encoded at quality 92.
std::string encode(int width, int height, std::uint64_t seed) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  std::mt19937_64 rng(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      const unsigned grain = static_cast<unsigned>(rng() & 15);
      p[0] = static_cast<unsigned char>((x * 255 / width + grain) & 255);
      p[1] = static_cast<unsigned char>((y * 255 / height + grain) & 255);
      p[2] = static_cast<unsigned char>(((x + y) * 127 / (width + height) + 64 + grain) & 255);
    }
  }
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_422, 92, TJFLAG_FASTDCT);
  std::string bytes(reinterpret_cast<char*>(out), size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

// The encoded picture after its own SOI and APP0.
std::string picture_body(const std::string& jpeg) {
  std::size_t p = 2;
  while (static_cast<unsigned char>(jpeg[p + 1]) == 0xE0) p += 2 + ((static_cast<unsigned char>(jpeg[p + 2]) << 8) | static_cast<unsigned char>(jpeg[p + 3]));
  return jpeg.substr(p);
}

std::vector<fs::path> ensure_photos() {
  const std::size_t n = photo_count();
  const fs::path dir = data_dir();
  fs::create_directories(dir);
  std::vector<fs::path> files;
  std::string body, thumb;
  std::mt19937_64 rng(20240501);
  // A minimal ICC profile: its length, the "acsp" signature, no tags.
  std::string icc(3'144, '\0');
  icc.replace(0, 4, s::be32(static_cast<std::uint32_t>(icc.size())));
  icc.replace(36, 4, "acsp");
  for (std::size_t i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%05zu.jpg", i);
    const fs::path path = dir / name;
    files.push_back(path);
    const std::uint64_t r = rng();
    if (fs::exists(path) && fs::file_size(path) > 1'000'000) continue;
    if (body.empty()) {
      body = picture_body(encode(6000, 4000, 7));
      thumb = encode(160, 120, 8);
    }
    s::Camera cam;
    char date[32];
    std::snprintf(date, sizeof date, "2024:05:01 %02u:%02u:%02u", unsigned(9 + i / 3600 % 8), unsigned(i / 60 % 60), unsigned(i % 60));
    cam.date = date;
    cam.sub_sec = std::to_string(r % 100);
    cam.model = "Camera Model 5";
    cam.serial = "0123456789";
    cam.orientation = 1;
    cam.width = 6000;
    cam.height = 4000;
    cam.thumbnail = thumb;
    s::TiffSpec t = s::camera_tiff(cam);
    t.ifd0.entries.push_back(s::ascii(0x010F, "Maker"));
    t.ifd0.entries.push_back(s::ascii(0x8298, "(c) Studio"));
    t.ifd0.entries.push_back(s::ascii(0x0131, "Firmware 1.0"));
    t.exif->entries.push_back({0x9286, 7, 72, std::string("ASCII\0\0\0", 8) + std::string(64, ' ')});
    t.exif->entries.push_back(s::shorts(0x8827, {400}));
    const std::string xmp =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"0\"/></rdf:RDF></x:xmpmeta>" +
        std::string(2'000, ' ');
    const std::string file = std::string("\xFF\xD8") + s::app1_exif(s::tiff(t)) + s::app1_xmp(xmp) +
                             s::segment(0xE2, std::string("ICC_PROFILE\0\x01\x01", 14) + icc) + body;
    std::ofstream(path, std::ios::binary) << file;
  }
  return files;
}

const std::vector<fs::path>& photos() {
  static const std::vector<fs::path> files = ensure_photos();
  return files;
}

double one_thread_seconds = 0;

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
  }
}
BENCHMARK(BM_PeerTools)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
