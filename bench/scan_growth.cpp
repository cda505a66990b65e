// A scan as the scan command runs it, at a day's size and at four times that: the made-up shoot
// (tests/shoot) of about 20,000 and about 80,000 photos of 480×320 with the cameras' headers (an
// IFD1 preview, XMP, IPTC), a quarter as many people, in its two card folders; the first scan of
// each, then a rescan of the unchanged files. The photos are small so that what the scan does
// for each photo on top of reading it shows: the first scan of four times as many photos should
// take at most five times as long, and so should the rescan (a step that grows with the square
// of the photos takes sixteen).
//
// The shoots are made once into build/bench-data/shoot-480x320-<photos>/ and reused.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/growth.hpp"
#include "bench/ratio.hpp"
#include "bench/scan_inputs.hpp"
#include "photo/reader.hpp"
#include "store/scan/scan_file.hpp"
#include "tests/shoot/shoot.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path data_root() {
  const char* build = std::getenv("PEXA_BUILD_DIR");
  return fs::absolute(fs::path(build ? build : "build") / "bench-data");
}

// The shoot's folder, made unless an earlier run left it whole (its truth is written last).
const fs::path& shoot_of(std::uint32_t photos) {
  static std::map<std::uint32_t, fs::path> made;
  auto& folder = made[photos];
  if (folder.empty()) {
    folder = data_root() / ("shoot-480x320-" + std::to_string(photos));
    if (!fs::exists(folder / "truth.json")) {
      pexa_shoot::ShootSize size;
      size.people = photos / 4;
      size.photos = photos;
      size.width = 480;
      size.height = 320;
      const auto start = Clock::now();
      const auto m = pexa_shoot::make_shoot(size, folder);
      std::printf("scan_growth: made %u photos of %u people in %.1f s\n", m.photos, m.people,
                  std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  return folder;
}

const pexa_photo::DiskPhotoReader reader;
std::map<std::string, double> seconds;
std::map<std::string, std::size_t> counted;

std::map<std::uint32_t, double> peak_mb;

void BM_FirstScanAndRescan(benchmark::State& state) {
  const auto photos = static_cast<std::uint32_t>(state.range(0));
  const fs::path& folder = shoot_of(photos);
  const fs::path scan_dir = data_root() / ("scan-growth-job-" + std::to_string(photos));
  for (auto _ : state) {
    fs::remove_all(scan_dir);
    if (!pexa_store::scan::write_scan_file(scan_dir, pexa_store::scan::ScanFile::bound(folder, 1)))
      state.SkipWithError("could not bind the job");
    // Each scan's phases, from its progress steps: the listing, the reading, the tiles, and the
    // end check with the writes.
    // The last step of each phase: every file found, read, its tile made.
    static const std::vector<std::string> kPhases = {"found", "read", "thumbnailed"};
    std::map<std::string, Clock::time_point> last;
    // The process's peak memory as each phase ended (it only grows), to show which phase holds most.
    std::map<std::string, double> peak_by;
    pexa_bench::ScanAsked asked;
    asked.job = pexa_shoot::kJob;
    asked.progress = [&](pexa_scan::ScanStep s) {
      last[std::string(s.tag())] = Clock::now();
      peak_by[std::string(s.tag())] = pexa_bench::peak_mb();
    };
    const auto phases = [&](Clock::time_point began) {
      std::string out;
      Clock::time_point at = began;
      char text[96];
      for (const auto& tag : kPhases) {
        if (!last.contains(tag)) continue;
        std::snprintf(text, sizeof text, " %s %.2f s (peak %.0f MB),", tag.c_str(),
                      std::chrono::duration<double>(last[tag] - at).count(), peak_by[tag]);
        out += text;
        at = last[tag];
      }
      last.clear();
      peak_by.clear();
      std::snprintf(text, sizeof text, " the end %.2f s (peak %.0f MB)", std::chrono::duration<double>(Clock::now() - at).count(),
                    pexa_bench::peak_mb());
      return out + text;
    };
    // The larger job's peak is its own; both sizes start from the same footing.
    pexa_bench::restart_peak();
    auto start = Clock::now();
    const auto first = pexa_bench::scan_job(scan_dir, reader, asked);
    const double first_s = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string first_phases = phases(start);
    start = Clock::now();
    const auto again = pexa_bench::scan_job(scan_dir, reader, asked);
    const double rescan_s = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string rescan_phases = phases(start);
    const auto* done = std::get_if<pexa_scan::Scanned::Finished>(&again.arm);
    if (!done || first.tag() != "finished") {
      const auto ended = pexa_scan::Scanned::write(first.tag() != "finished" ? first : again).dump();
      state.SkipWithError(("a scan ended " + ended).c_str());
      break;
    }
    counted["photos/" + std::to_string(photos)] = done->photos;
    seconds["first/" + std::to_string(photos)] = first_s;
    seconds["rescan/" + std::to_string(photos)] = rescan_s;
    state.SetIterationTime(first_s);
    state.counters["photos"] = done->photos;
    state.counters["first_scan_s"] = first_s;
    state.counters["rescan_s"] = rescan_s;
    peak_mb[photos] = pexa_bench::peak_mb();
    state.counters["peak_mb"] = peak_mb[photos];
    std::printf("scan_growth: %u photos scanned: first scan %.2f s, rescan %.2f s, peak memory %.0f MB\n",
                done->photos, first_s, rescan_s, peak_mb[photos]);
    std::printf("scan_growth: the first scan's phases:%s; the rescan's:%s\n", first_phases.c_str(), rescan_phases.c_str());
  }
}
BENCHMARK(BM_FirstScanAndRescan)->Arg(20'000)->Arg(80'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_Growth(benchmark::State& state) {
  for (auto _ : state) {
  }
  // The jobs' folders go only once both sizes are scanned: tens of thousands of files removed just
  // before a scan makes its tiles slow to create (a file system may pass over the places of files
  // removed in the last minutes while it picks a new file's place), which no person's first scan
  // meets.
  for (const std::uint32_t photos : {20'000u, 80'000u})
    fs::remove_all(data_root() / ("scan-growth-job-" + std::to_string(photos)));
  const auto n = [](const char* size) {
    const auto c = counted.find(std::string("photos/") + size);
    return pexa_bench::grouped(c == counted.end() ? 0 : static_cast<long long>(c->second));
  };
  const std::string sizes = n("80000") + " photos over " + n("20000");
  if (const auto r = pexa_bench::ratio(state, seconds, "first_scan_growth", "first/80000", "first/20000"))
    pexa_bench::goal("first scan, " + sizes, *r, pexa_bench::Goal::AtMost, 5, "x");
  if (const auto r = pexa_bench::ratio(state, seconds, "rescan_growth", "rescan/80000", "rescan/20000"))
    pexa_bench::goal("rescan, " + sizes, *r, pexa_bench::Goal::AtMost, 5, "x");
  for (const std::string step : {"first", "rescan"})
    if (seconds.contains(step + "/20000") && seconds.contains(step + "/80000"))
      pexa_bench::growth(step == "first" ? "first scan" : "rescan", n("20000") + " photos", seconds[step + "/20000"],
                         n("80000") + " photos", seconds[step + "/80000"], peak_mb[80'000]);
}
BENCHMARK(BM_Growth)->Iterations(1);

}  // namespace
