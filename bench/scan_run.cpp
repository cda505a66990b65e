// A whole scan of camera JPEGs (bench/camera_photos.hpp: 6000×4000 with a 160×120 header
// thumbnail) lying in two bound folders: the first scan and an unchanged rescan, each
// timed by phase from its progress steps. In the same run: the same reader calls made one by one
// on one thread (metadata, the tile from the header, and the screen decodes of the day's first
// photos, which the scan looks at for a clock screen), which both passes together should not
// exceed, and one `sha256sum` pass over the files, which the rescan should stay within 3.5 times
// of (an unchanged file is read whole at most three times: the walk's stamp, the catalog's fresh
// stamp and the end check).
//
// The photos are the 2,000 camera-size frames of a real day, about 16 GB: the whole-file reads
// are what the rescan's goal is about, and a smaller frame would shrink them. So many no longer
// fit the page cache of a 24 GB machine, so both the scans and sha256sum read them from the disk,
// as they would after a day's shoot; the reader calls one by one read only the heads and the
// screen photos, which do stay in the cache.
//
// Beside them lie a few small bodies of a shoot with a phone's calibration passes a month later
// (so the day's photos take no part in the search near those passes): one 8 minutes slow, one
// left on UTC at a shoot two hours east, two whose clocks jump before a later pass. The scan reads
// photos beyond those near the passes to calibrate them; the run prints how many.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/camera_photos.hpp"
#include "bench/ratio.hpp"
#include "bench/scan_inputs.hpp"
#include "photo/reader.hpp"
#include "scan/catalog.hpp"
#include "scan/screens.hpp"
#include "scan/tests/clock_shoot.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const pexa_photo::DiskPhotoReader reader;
double one_by_one_s = 0, first_scan_s = 0, rescan_s = 0, passes_s = 0;
// The photos each scan read for a screen beyond the first search.
pexa_scan::ScreenFigures further;
std::uint64_t further_first = 0, further_rescan = 0;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }


// The photos split over two folders by hard links (copies where links are refused).
const std::vector<fs::path>& folders() {
  static const std::vector<fs::path> roots = [] {
    const auto& files = pexa_bench::photos();
    const fs::path base = fs::absolute(pexa_bench::data_dir().parent_path() / "scan-run");
    std::vector<fs::path> r{base / "day1", base / "day2"};
    for (const auto& f : r) fs::create_directories(f);
    for (std::size_t i = 0; i < files.size(); ++i) {
      const fs::path to = r[i % 2] / files[i].filename();
      if (fs::exists(to)) continue;
      std::error_code ec;
      fs::create_hard_link(files[i], to, ec);
      if (ec) fs::copy_file(files[i], to);
    }
    return r;
  }();
  return roots;
}

constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kPass = 1'717'232'400'000;  // 2024-06-01T09:00:00Z
constexpr std::int32_t kZone = 120;
const std::string kPhone = "phone-1";

std::vector<pexa_scan::PassInstant> clock_passes() {
  const std::string session = pexa_core::clock::session_code(kPhone, 1);
  return {{kPass, kZone, session}, {kPass + 20 * kMinute, kZone, session}, {kPass + 38 * kMinute, kZone, session}};
}

// The clock bodies' photos, a photo a minute each and the phone's screen a few seconds after the
// passes it shot.
const fs::path& clock_folder() {
  static const fs::path folder = [] {
    const fs::path f = fs::absolute(pexa_bench::data_dir().parent_path() / "scan-run" / "clocks");
    fs::create_directories(f);
    const auto passes = clock_passes();
    const auto jump = [](std::int64_t at, std::int64_t by) {
      return [=](std::int64_t utc) { return utc >= at ? by : 0; };
    };
    struct Body {
      std::string serial;
      std::function<std::int64_t(std::int64_t)> off;
      std::vector<std::size_t> screens;
    };
    const std::vector<Body> bodies = {
        {"SLOW-8", [](std::int64_t) { return -8 * kMinute; }, {0}},
        {"ON-UTC", [](std::int64_t) { return -std::int64_t{kZone} * kMinute; }, {0}},
        {"JUMP-20", jump(passes[1].at_ms - 10'000, 20 * kMinute), {0, 1}},
        {"JUMP-40", jump(passes[2].at_ms - 10'000, 40 * kMinute), {0, 2}},
    };
    for (const auto& b : bodies) {
      const auto put = [&](const std::string& name, std::int64_t utc, std::optional<std::int64_t> screen) {
        const fs::path to = f / (b.serial + "-" + name + ".jpg");
        if (fs::exists(to)) return;
        std::ofstream(to, std::ios::binary)
            << pexa_scan::testing::clock_photo(utc + kZone * kMinute + b.off(utc), screen, b.serial, kPhone, 1);
      };
      for (const auto i : b.screens) put("screen" + std::to_string(i), passes[i].at_ms + 5'000, passes[i].at_ms + 5'000);
      for (int i = 0; i < 80; ++i) put(std::to_string(1000 + i), kPass + 45'000 + i * kMinute, std::nullopt);
    }
    return f;
  }();
  return folder;
}

struct Phases {
  Clock::time_point start = Clock::now(), found{}, read{}, tiled{}, end{};
  double s(Clock::time_point a, Clock::time_point b) const { return std::chrono::duration<double>(b - a).count(); }
};

pexa_scan::Scanned scan_once(const fs::path& scan_dir, Phases& phases) {
  auto outcome = pexa_bench::scan_job(scan_dir, reader,
                                      {.job = 1,
                                       .passes = clock_passes(),
                                       .figures = &further,
                                       .progress = [&](pexa_scan::ScanStep s) {
                                         if (s.tag() == "found") phases.found = Clock::now();
                                         if (s.tag() == "read") phases.read = Clock::now();
                                         if (s.tag() == "thumbnailed") phases.tiled = Clock::now();
                                       }});
  phases.end = Clock::now();
  return outcome;
}


void report(benchmark::State& state, const std::string& which, const Phases& p) {
  state.counters[which + "listing_s"] = p.s(p.start, p.found);
  state.counters[which + "reading_s"] = p.s(p.found, p.read);
  state.counters[which + "tiles_s"] = p.s(p.read, p.tiled);
  state.counters[which + "end_check_and_writes_s"] = p.s(p.tiled, p.end);
}

void BM_OneByOne(benchmark::State& state) {
  const fs::path tiles = pexa_bench::data_dir().parent_path() / "scan-run-one-by-one";
  fs::create_directories(tiles);
  for (auto _ : state) {
    const auto start = Clock::now();
    std::size_t n = 0;
    for (const auto& root : folders())
      for (const auto& e : fs::directory_iterator(root)) {
        (void)reader.read_meta(e.path(), pexa_core::photo::Container::Jpeg);
        if (auto h = reader.header_thumbnail(e.path(), pexa_core::photo::Container::Jpeg); h && *h)
          (void)reader.tile_from_header(**h, 1, tiles / (std::to_string(n) + ".tile.jpg"));
        // A day without a calibration pass: the scan looks at each body's first photos for a screen.
        if (n < pexa_scan::kFirstPerDay)
          if (auto large = reader.large_source(e.path(), pexa_core::photo::Container::Jpeg)) (void)reader.decode_screen(*large);
        ++n;
      }
    one_by_one_s = since(start);
    state.SetIterationTime(one_by_one_s);
  }
}
BENCHMARK(BM_OneByOne)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FirstScanAndRescan(benchmark::State& state) {
  const fs::path scan_dir = pexa_bench::data_dir().parent_path() / "scan-run-job";
  for (auto _ : state) {
    fs::remove_all(scan_dir);
    (void)pexa_store::scan::write_scan_file(scan_dir, pexa_store::scan::ScanFile::bound(folders()[0], 1));
    auto catalog = pexa_scan::sources::Catalog::fresh(folders()[0]);
    catalog.add_root(folders()[1]);
    catalog.add_root(clock_folder());
    (void)pexa_scan::sources::write_catalog(catalog, scan_dir);
    Phases first;
    const auto s = scan_once(scan_dir, first);
    first_scan_s = first.s(first.start, first.end);
    passes_s = first.s(first.found, first.tiled);
    if (s.tag() != "finished") std::fprintf(stderr, "scan_run: %s\n", pexa_scan::Scanned::write(s).dump().c_str());
    further_first = further.further_reads;
    Phases again;
    (void)scan_once(scan_dir, again);
    further_rescan = further.further_reads - further_first;
    rescan_s = again.s(again.start, again.end);
    report(state, "first_", first);
    report(state, "rescan_", again);
    state.counters["photos"] = static_cast<double>(pexa_bench::photos().size());
    state.counters["further_screen_reads"] = static_cast<double>(further_first);
    std::printf("scan_run: the clock bodies' photos read for a screen beyond those near the passes: %llu in the first "
                "scan, %llu in the rescan\n",
                static_cast<unsigned long long>(further_first), static_cast<unsigned long long>(further_rescan));
    state.SetIterationTime(first_scan_s);
  }
}
BENCHMARK(BM_FirstScanAndRescan)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Sha256sumAndRatios(benchmark::State& state) {
  const fs::path list = pexa_bench::data_dir().parent_path() / "scan-run-files.txt";
  {
    std::ofstream out(list);
    for (const auto& root : folders())
      for (const auto& e : fs::directory_iterator(root)) out << e.path().string() << "\n";
  }
  for (auto _ : state) {
    const auto start = Clock::now();
    const int rc = std::system(("xargs -a " + list.string() + " sha256sum >/dev/null 2>&1").c_str());
    const double sha = since(start);
    if (rc != 0) std::fprintf(stderr, "scan_run: sha256sum answered %d\n", rc);
    state.SetIterationTime(sha);
    state.counters["passes_over_one_by_one"] = passes_s / one_by_one_s;
    state.counters["scan_over_one_by_one"] = first_scan_s / one_by_one_s;
    state.counters["rescan_over_sha256sum"] = rescan_s / sha;
    std::printf("scan_run: %zu photos, %u workers; both passes %.3f s, reader calls one by one %.3f s (%.2fx; whole first "
                "scan %.3f s, %.2fx); rescan %.3f s, sha256sum %.3f s (%.2fx)\n",
                pexa_bench::photos().size(), pexa_scan::worker_count(), passes_s, one_by_one_s, passes_s / one_by_one_s,
                first_scan_s, first_scan_s / one_by_one_s, rescan_s, sha, rescan_s / sha);
    const std::string n = pexa_bench::grouped(static_cast<long long>(pexa_bench::photos().size()));
    pexa_bench::goal("first scan of " + n + " photos, both passes over the reader calls one by one",
                     one_by_one_s > 0 ? passes_s / one_by_one_s : INFINITY, pexa_bench::Goal::AtMost, 1, "x");
    pexa_bench::goal("rescan of " + n + " unchanged photos over sha256sum", sha > 0 ? rescan_s / sha : INFINITY,
                     pexa_bench::Goal::AtMost, 3.5, "x");
  }
}
BENCHMARK(BM_Sha256sumAndRatios)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
