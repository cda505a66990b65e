// Cutting tiles of camera JPEGs (bench/camera_photos.hpp: 6000×4000 with a 160×120 header
// thumbnail), one run, on one thread and on six: by a full decode at 1/8 and a box average,
// and from the header thumbnail; against `vipsthumbnail -s 160` (VIPS_CONCURRENCY=1) and
// `djpeg -scale 1/8` over the same files in the same run, printed as ratios. Then the clock-screen
// readings of a synthetic 6000×4000 photo of a phone's screen (turned, in perspective, blurred,
// noisy): the quick reading on one core, and the hard one.
//
// Goals: on one thread, ours at least as fast as each peer over the same photos (vipsthumbnail
// and djpeg against the full decode), and the tile from the header at least ten times
// vipsthumbnail's speed (it decodes 160×120 pixels, not the frame); the quick screen reading,
// which the scan runs on each body's first photos of a day, within 1 s a photo, and the hard one,
// run only where the quick one read nothing, within 10 s. The photos are the 2,000 camera-size
// frames themselves: the full decode's cost is the frame's size, so a smaller frame would
// measure something else. They are about 16 GB; each side reads the same files once per pass,
// and every side starts from the page cache a whole pass over them leaves (each peer runs after
// a pass of ours or of the other peer, so ours runs after one read of every file).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

#include "bench/camera_photos.hpp"
#include "bench/ratio.hpp"
#include "photo/reader.hpp"
#include "platform/file.hpp"

namespace {

namespace fs = std::filesystem;
using pexa_core::photo::Container;
using pexa_photo::ImageKind;

const pexa_photo::DiskPhotoReader reader;
double full_decode_1t = 0, from_header_1t = 0;

fs::path out_dir() {
  const fs::path d = pexa_bench::data_dir().parent_path() / "tiles";
  fs::create_directories(d);
  return d;
}

// Runs `cut` over every photo on `threads` threads; the wall time in seconds.
template <class Cut>
double cut_all(int threads, Cut cut) {
  const auto& files = pexa_bench::photos();
  std::atomic<std::size_t> next{0}, ok{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (std::size_t i = next++; i < files.size(); i = next++) {
        if (cut(files[i], out_dir() / (files[i].stem().string() + ".tile.jpg"))) ++ok;
      }
    });
  }
  for (auto& t : pool) t.join();
  if (ok != files.size()) std::fprintf(stderr, "photo_images: %zu of %zu tiles cut\n", ok.load(), files.size());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool by_full_decode(const fs::path& photo, const fs::path& tile) {
  auto bytes = reader.large_source(photo, Container::Jpeg);
  return bytes && reader.make_thumbnail(*bytes, 1, tile, ImageKind::Tile);
}

bool from_header(const fs::path& photo, const fs::path& tile) {
  auto thumb = reader.header_thumbnail(photo, Container::Jpeg);
  return thumb && *thumb && reader.tile_from_header(**thumb, 1, tile);
}

void record(benchmark::State& state, double secs, double& one_thread) {
  state.SetIterationTime(secs);
  if (state.range(0) == 1) one_thread = secs;
  const double n = static_cast<double>(pexa_bench::photos().size());
  state.counters["photos"] = n;
  state.counters["photos_per_s"] = n / secs;
}

// Every photo read once whole, as a pass of the peers reads it.
void read_every_photo() {
  std::vector<char> buffer(1 << 20);
  for (const auto& f : pexa_bench::photos()) {
    std::ifstream in(f, std::ios::binary);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    }
  }
}

void BM_TileByFullDecode(benchmark::State& state) {
  if (state.range(0) == 1) read_every_photo();
  for (auto _ : state) record(state, cut_all(static_cast<int>(state.range(0)), by_full_decode), full_decode_1t);
}
BENCHMARK(BM_TileByFullDecode)->Arg(1)->Arg(6)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TileFromHeader(benchmark::State& state) {
  for (auto _ : state) record(state, cut_all(static_cast<int>(state.range(0)), from_header), from_header_1t);
}
BENCHMARK(BM_TileFromHeader)->Arg(1)->Arg(6)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

double run_tool(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int rc = std::system((command + " >/dev/null 2>&1").c_str());
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rc != 0) std::fprintf(stderr, "photo_images: `%s` answered %d\n", command.c_str(), rc);
  return secs;
}

void BM_PeerTools(benchmark::State& state) {
  const auto& files = pexa_bench::photos();
  const fs::path list = pexa_bench::data_dir() / "files.txt";
  {
    std::ofstream out(list);
    for (const auto& f : files) out << f.string() << "\n";
  }
  const fs::path vips_out = fs::absolute(out_dir() / "vips");  // vipsthumbnail reads -o beside its input
  fs::create_directories(vips_out);
  for (auto _ : state) {
    const double vips = run_tool("VIPS_CONCURRENCY=1 xargs -a " + list.string() + " vipsthumbnail -s 160 -o " +
                                 (vips_out / "%s.jpg").string());
    const double djpeg = run_tool("xargs -a " + list.string() + " -n 1 djpeg -scale 1/8 -outfile /dev/null");
    state.SetIterationTime(vips + djpeg);
    state.counters["vipsthumbnail_s"] = vips;
    state.counters["djpeg_s"] = djpeg;
    if (full_decode_1t > 0 && from_header_1t > 0) {
      std::printf(
          "photo_images: %zu photos, one thread: full decode %.3f s, header %.3f s; vipsthumbnail -s 160 %.3f s "
          "(%.2fx full decode, %.1fx header); djpeg -scale 1/8 %.3f s (%.2fx full decode)\n",
          files.size(), full_decode_1t, from_header_1t, vips, vips / full_decode_1t, vips / from_header_1t, djpeg,
          djpeg / full_decode_1t);
    }
    const std::string n = pexa_bench::grouped(static_cast<long long>(files.size()));
    const double full = full_decode_1t > 0 ? full_decode_1t : INFINITY;
    const double header = from_header_1t > 0 ? from_header_1t : INFINITY;
    pexa_bench::goal("tiles of " + n + " photos by full decode, vipsthumbnail over ours (one thread)", vips / full,
                     pexa_bench::Goal::AtLeast, 1, "x");
    pexa_bench::goal("tiles of " + n + " photos by full decode, djpeg -scale 1/8 over ours (one thread)", djpeg / full,
                     pexa_bench::Goal::AtLeast, 1, "x");
    pexa_bench::goal("tiles of " + n + " photos from the header, vipsthumbnail over ours (one thread)", vips / header,
                     pexa_bench::Goal::AtLeast, 10, "x", 1);
  }
}
BENCHMARK(BM_PeerTools)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A phone photographed from an angle: its lit screen holds a QR code 900 pixels across, turned 12°
// and put in slight perspective, a little out of focus, with sensor noise, in a 6000×4000 picture.
std::string screen_photo() {
  const std::uint32_t W = 6000, H = 4000, side = 900;
  const int noise = 20, blur = 2;
  const double degrees = 12;
  auto dark = pexa_photo::synth::qr_modules("11714557600250004253", side);
  std::vector<unsigned char> gray(static_cast<std::size_t>(W) * H);
  const double a = degrees * 3.14159265358979 / 180, c = std::cos(a), s = std::sin(a);
  const double cx = 3100, cy = 1900;
  for (std::uint32_t y = 0; y < H; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      const double dx = x - cx, dy = y - cy;
      const double persp = 1.0 + 0.00012 * dx;  // the right side further away
      const double u = (c * dx + s * dy) * persp + side / 2.0, v = (-s * dx + c * dy) * persp + side / 2.0;
      unsigned char value = 120;  // the room
      if (u >= -0.25 * side && v >= -0.4 * side && u < 1.25 * side && v < 1.8 * side) value = 30;  // the phone
      const double screen = side * 0.15;  // the lit screen around the code
      if (u >= -screen && v >= -screen && u < side + screen && v < side + screen) value = 235;
      if (u >= 0 && v >= 0 && u < side && v < side && dark(static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(v))) value = 20;
      gray[static_cast<std::size_t>(y) * W + x] = value;
    }
  }
  // Out of focus: a 5-pixel box blur each way; then noise.
  std::vector<unsigned char> tmp(gray.size());
  for (int pass = 0; pass < 2; ++pass) {
    const bool across = pass == 0;
    for (std::uint32_t y = 0; y < H; ++y) {
      for (std::uint32_t x = 0; x < W; ++x) {
        unsigned sum = 0, n = 0;
        for (int k = -blur; k <= blur; ++k) {
          const std::int64_t xx = across ? std::int64_t(x) + k : x, yy = across ? y : std::int64_t(y) + k;
          if (xx < 0 || yy < 0 || xx >= W || yy >= H) continue;
          sum += gray[static_cast<std::size_t>(yy) * W + xx];
          ++n;
        }
        tmp[static_cast<std::size_t>(y) * W + x] = static_cast<unsigned char>(sum / n);
      }
    }
    gray.swap(tmp);
  }
  std::mt19937 rng(7);
  for (auto& g : gray) g = static_cast<unsigned char>(std::clamp<int>(g + int(rng() % (2 * noise + 1)) - noise, 0, 255));
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, gray.data(), W, 0, H, TJPF_GRAY, &out, &size, TJSAMP_GRAY, 90, 0);
  std::string bytes(reinterpret_cast<char*>(out), size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

void BM_ScreenQuick(benchmark::State& state) {
  static const std::string photo = screen_photo();
  bool read = true;
  double worst = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    read = reader.decode_screen(photo).has_value() && read;
    worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["read"] = read;
  pexa_bench::goal("clock screen, quick reading of a 6000x4000 photo, worst of 3", read ? worst : INFINITY,
                   pexa_bench::Goal::Below, 1, " s", 3);
  if (!read) state.SkipWithError("the quick reading did not read the screen");
}
BENCHMARK(BM_ScreenQuick)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ScreenHard(benchmark::State& state) {
  static const std::string photo = screen_photo();
  bool read = false;
  double took = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    read = reader.decode_screen_hard(photo).has_value();
    took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["read"] = read;
  pexa_bench::goal("clock screen, hard reading of a 6000x4000 photo", read ? took : INFINITY, pexa_bench::Goal::Below, 10,
                   " s", 3);
}
BENCHMARK(BM_ScreenHard)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
