// The photo commands' blocking steps over a day's shoot against 10 phone journals, at 20,000
// photos and at four times that: the photo sheet as the command reads it (the index, the catalog
// with each photo's source files, the journals), and again with the text of its reply; a move of
// two photos (its reads, matching pass and one decision write); and the page's requests for images
// no file holds yet, each of which finds its photo by key. The 20,000-photo sheet should stay under 1.5 s; each step at four times
// the photos within five times its time (a pass that grows with the square of the photos takes
// sixteen). An image's request, once the job's rows are gathered by key, should barely grow with
// the photos: at four times the photos within twice its time (a walk through every row takes
// four and more; a lookup's few more misses of the processor's caches take a little).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "bench/growth.hpp"
#include "bench/shoot.hpp"
#include "desktop/ledgers.hpp"
#include "desktop/photos/sheet.hpp"
#include "platform/stamped.hpp"
#include "photo/image_key.hpp"
#include "scan/moves.hpp"
#include "scan/photo_files.hpp"

namespace {

using namespace pexa_scan;
using pexa_bench::kJob;
using pexa_bench::Shoot;
namespace fs = std::filesystem;

Shoot& shoot(int photos) {
  static std::map<int, std::unique_ptr<Shoot>> shoots;
  auto& s = shoots[photos];
  if (!s) s = std::make_unique<Shoot>(photos);
  return *s;
}

std::map<std::string, double> g_seconds;

// A job opened long after its scan: its files' stamps vouch for them (platform/stamped.hpp).
void wait_until_settled(const fs::path& dir) {
  std::int64_t changed = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (const auto stamp = pexa_platform::stamp_of(e.path())) changed = std::max(changed, stamp->changed_ns);
  const auto settled_at = changed + (pexa_platform::kStampSettle + std::chrono::milliseconds(200)).count();
  if (const auto left = settled_at - pexa_platform::file_clock_now_ns(); left > 0)
    std::this_thread::sleep_for(std::chrono::nanoseconds(left));
}

constexpr int kRounds = 5;
constexpr int kSizes[] = {20'000, 80'000};

std::map<std::string, double> g_peak_mb;
std::map<std::string, double> g_reply_mb;

// The sheet, the sheet with its reply's text and the move of two photos, at both sizes, in five
// rounds: each round takes the day's job through the three steps, as a person working on it
// would, and then the season's, so both sizes of a step meet the same moment of the machine. On a
// shared machine a memory-bound step's time moves by one and a half times from one minute to the
// next; timing all of one size's calls and then all of the other's let such a change fall between
// the two and move the ratio by as much. Each step's time at a size is the mean of its rounds; its
// peak memory is the largest the season's call reached, counted from just before it. The rounds
// start once the jobs' files have settled: a job is opened long after its scan.
void BM_Steps(benchmark::State& state) {
  for (const int photos : kSizes) shoot(photos);
  for (const int photos : kSizes) wait_until_settled(shoot(photos).dir);
  std::map<int, moves::MoveInput> move_in;
  std::map<int, moves::Move> move;
  for (const int photos : kSizes) {
    auto& s = shoot(photos);
    auto& in = move_in[photos];
    in.scan_dir = s.dir;
    in.job = kJob;
    in.journals = s.journals;
    in.roster = s.roster;
    in.now_ms = pexa_bench::kStart + 86'400'000;
    auto it = s.rows.begin();
    move[photos].photos = {std::next(it, 10)->first, std::next(it, 20)->first};
  }
  // The parts' digests a page holds once it has read each size's sheet, all but the first.
  std::map<int, std::vector<std::string>> held;
  for (const int photos : kSizes) {
    auto& s = shoot(photos);
    SheetRequest r{s.journals, s.dir, kJob, s.roster, {}, {}, false, {}, false};
    const pexa_desktop::photos::PhotoSheet sheet{photo_sheet_blocking(std::move(r))};
    const auto read = pexa_desktop::photos::reply_for(sheet, std::nullopt, std::nullopt);
    for (std::size_t i = 1; i < read.parts.size(); ++i) held[photos].push_back(read.parts[i].digest);
  }
  std::map<std::string, double> total;
  bool refused = false;
  std::size_t reply_bytes = 0;
  const auto time = [&](const std::string& name, int photos, const auto& f) {
    const bool larger = photos == kSizes[1];
    pexa_bench::restart_peak();
    const auto start = std::chrono::steady_clock::now();
    f();
    total[name + "/" + std::to_string(photos)] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (larger) g_peak_mb[name] = std::max(g_peak_mb[name], pexa_bench::peak_mb());
  };
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (const int photos : kSizes) {
        auto& s = shoot(photos);
        time("sheet", photos, [&] {
          SheetRequest r{s.journals, s.dir, kJob, s.roster, {}, {}, false, {}, false};
          benchmark::DoNotOptimize(photo_sheet_blocking(std::move(r)));
        });
        // The sheet read and its reply's text as the command hands it to the page.
        time("sheet reply", photos, [&] {
          SheetRequest r{s.journals, s.dir, kJob, s.roster, {}, {}, false, {}, false};
          const pexa_desktop::photos::PhotoSheet sheet{photo_sheet_blocking(std::move(r))};
          const auto text = pexa_desktop::reply_text(pexa_desktop::photos::reply_for(sheet, std::nullopt, std::nullopt));
          reply_bytes = text.ok() ? text->size() : 0;
          g_reply_mb[std::to_string(photos)] = static_cast<double>(reply_bytes) / 1e6;
        });
        // The sheet read again by a page that holds all its parts but one, as after a hide: every
        // part is still written and digested, one is sent.
        time("sheet again", photos, [&] {
          SheetRequest r{s.journals, s.dir, kJob, s.roster, {}, {}, false, {}, false};
          const pexa_desktop::photos::PhotoSheet sheet{photo_sheet_blocking(std::move(r))};
          benchmark::DoNotOptimize(pexa_desktop::photos::reply_for(sheet, std::string("held"), held[photos]));
        });
        // Its reads, its matching pass and one decision write.
        time("move", photos, [&] {
          auto& in = move_in[photos];
          ++in.now_ms;
          const auto answer = moves::move_photos_blocking(move[photos], in);
          refused = refused || !std::holds_alternative<moves::Moved::Done>(answer.arm);
        });
      }
    }
  }
  for (const auto& [name, seconds] : total) {
    g_seconds[name] = seconds / kRounds;
    state.counters[name + "_ms"] = g_seconds[name] * 1e3;
  }
  if (reply_bytes == 0) state.SkipWithError("the sheet's reply would not write");
  if (refused) state.SkipWithError("a move was refused");
}

constexpr int kImageRequests = 1000;

// The images of the last 1,001 photos in index order, as the scheme's body asks for them with the
// program's ledgers, none of them on the disk. The photos' files are not on the disk either, so
// each request ends at the check of its file, right after finding its photo: the finding is what
// is timed. The first request after the job's index was read gathers its rows by key.
void BM_ImageRequests(benchmark::State& state) {
  auto& s = shoot(static_cast<int>(state.range(0)));
  const fs::path roster = s.dir / "names.roster";
  std::ofstream(roster) << "sealed";
  wait_until_settled(s.dir);
  std::vector<std::string> keys;
  for (auto it = s.rows.rbegin(); it != s.rows.rend() && keys.size() < kImageRequests + 1; ++it)
    keys.push_back(pexa_photo::image_key(it->second));
  const pexa_photo::DiskPhotoReader reader;
  const auto ledgers = pexa_desktop::program_ledgers();
  const auto request = [&](const std::string& key) {
    benchmark::DoNotOptimize(thumb_for(s.dir, roster, key, pexa_photo::ImageKind::Thumbnail, reader, ledgers));
  };
  const std::string size = std::to_string(state.range(0));
  const auto start = std::chrono::steady_clock::now();
  request(keys.front());
  g_seconds["image first/" + size] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::vector<double> each;
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    for (std::size_t i = 1; i < keys.size(); ++i) {
      const auto at = std::chrono::steady_clock::now();
      request(keys[i]);
      each.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count());
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  }
  // The median: a request is too short for its mean to stand against a busy machine's moments.
  g_seconds["image/" + size] = pexa_bench::spread(each).median;
  state.counters["first_request_ms"] = g_seconds["image first/" + size] * 1e3;
  state.counters["request_ms"] = g_seconds["image/" + size] * 1e3;
}

void BM_Figures(benchmark::State& state) {
  for (auto _ : state) {
  }
  using pexa_bench::Goal;
  if (const auto sheet = g_seconds.find("sheet/20000"); sheet != g_seconds.end()) {
    state.counters["sheet_20000_s"] = sheet->second;
    pexa_bench::goal("photo sheet of 20,000 photos, mean of 5", sheet->second, Goal::Below, 1.5, " s", 3);
  }
  if (const auto growth = pexa_bench::ratio(state, g_seconds, "sheet_80000_vs_20000", "sheet/80000", "sheet/20000"))
    pexa_bench::goal("photo sheet, 80,000 photos over 20,000, mean of 5", *growth, Goal::AtMost, 5, "x");
  pexa_bench::ratio(state, g_seconds, "sheet_reply_80000_vs_20000", "sheet reply/80000", "sheet reply/20000");
  if (const auto reply = g_seconds.find("sheet reply/80000"); reply != g_seconds.end())
    std::printf("photo_commands: the photo sheet's reply at 80,000 photos: %.3f s with its read, %.1f MB\n", reply->second,
                g_reply_mb["80000"]);
  if (const auto again = g_seconds.find("sheet again/80000"); again != g_seconds.end())
    std::printf("photo_commands: the photo sheet read again holding all its parts but one, at 80,000 photos: %.3f s\n",
                again->second);
  pexa_bench::ratio(state, g_seconds, "move_vs_sheet_20000", "move/20000", "sheet/20000");
  if (const auto first = pexa_bench::ratio(state, g_seconds, "image_first_80000_vs_20000", "image first/80000",
                                           "image first/20000"))
    pexa_bench::goal("first image request of a job, 80,000 photos over 20,000", *first, Goal::AtMost, 5, "x");
  if (const auto each = pexa_bench::ratio(state, g_seconds, "image_80000_vs_20000", "image/80000", "image/20000"))
    pexa_bench::goal("each later image request, 80,000 photos over 20,000, median of " + pexa_bench::grouped(kImageRequests),
                     *each, Goal::AtMost, 2, "x");
  if (const auto each = g_seconds.find("image/80000"); each != g_seconds.end())
    std::printf("photo_commands: an image request at 80,000 photos: the first %.1f ms, each later %.3f ms\n",
                g_seconds["image first/80000"] * 1e3, each->second * 1e3);
  const auto row = [&](const std::string& step, const std::string& name) {
    if (g_seconds.contains(name + "/20000") && g_seconds.contains(name + "/80000"))
      pexa_bench::growth(step, "20,000 photos", g_seconds[name + "/20000"], "80,000 photos", g_seconds[name + "/80000"],
                         g_peak_mb[name]);
  };
  row("photo sheet", "sheet");
  row("photo sheet with its reply's text", "sheet reply");
  row("placement: a move of two photos", "move");
}

BENCHMARK(BM_Steps)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageRequests)->Arg(20'000)->Arg(80'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Figures)->Iterations(1);

}  // namespace
