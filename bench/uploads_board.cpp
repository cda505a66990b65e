// The uploads board at the size of a busy season: 500 finished jobs held by the Board, each with
// 20 photos to fix (moves between two named people), made into the reply of "uploads" and written
// as the page reads it. The reply comes from what the Board holds: the login's folder holds no
// ledger at all, so none can be read, and the run fails if a file appears under "Scans" or the
// reply lacks a held row or fix. It should stay under 50 ms.
//
// The watcher under a stream of appends: 1,000 ledger appends spread over 1 s, each marking its
// job's folder changed, should come to at most 5 passes (a pass rests 250 ms after it); the run
// fails beyond that. A pass starts at the first append and then at most once a rest, and one more
// takes what came after the last start: appends spanning under 1 s allow 5. Where a busy machine
// stretches them past 1 s, each further rest they span allows one pass more.
//
// The board at a day's job and a season's, for the growth table: one job's ledger of 20,056 and
// of 80,224 frames (five lines each), re-read as the watcher re-reads a job whose ledger changed
// (one line appended before each, untimed), and the reply made and written; the mean of 5.
//
// Counters: rows and fixes of the reply, its size and the files under "Scans" (none); the
// watcher's passes and appends.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/growth.hpp"
#include "bench/ratio.hpp"
#include "bench/upload_frames.hpp"
#include "core/text.hpp"
#include "platform/file.hpp"
#include "upload/board/board_rows.hpp"
#include "upload/board/board_state.hpp"
#include "upload/board/watcher.hpp"
#include "upload/queue/uploads.hpp"

namespace {

namespace board = pexa_upload::board;
namespace ledger = pexa_upload::ledger;
namespace ul = pexa_store::upload_ledger;
using pexa_upload::engine::Uploads;

constexpr int kJobs = 500;
constexpr int kFixes = 20;

// A finished job's reading: 20 open fixes, each moving a photo between two of the job's people.
board::RowReading finished_job(int job) {
  ul::Snapshot snapshot;
  snapshot.common.frames = 400;
  snapshot.common.uploaded = 400;
  auto passwords = std::make_shared<std::map<std::int64_t, std::int64_t>>();
  for (int i = 0; i < kFixes; ++i) {
    ul::FixEntry fix;
    fix.frame = "Class " + std::to_string(i % 4) + "/IMG_" + std::to_string(1000 + i) + ".JPG";
    fix.photo = "0a1b2c3d-4e5f-4a6b-8c7d-" + std::to_string(100000000000LL + job * 100 + i);
    fix.name = "IMG_" + std::to_string(1000 + i) + ".JPG";
    fix.fix.arm = ul::Fix::Arm::Move;
    fix.fix.from = 50'000 + 2 * i;
    fix.fix.to = 50'001 + 2 * i;
    fix.since_line = static_cast<std::uint64_t>(2'000 + i);
    (*passwords)[fix.fix.from] = 9'000 + 2 * i;
    (*passwords)[fix.fix.to] = 9'001 + 2 * i;
    snapshot.common.open_fixes.push_back(std::move(fix));
  }
  snapshot.arm = ul::Ended{{}, {}, 1'718'000'000'000 + job};
  return ledger::LedgerRow{std::move(snapshot), std::move(passwords), 1, false};
}

board::Names people() {
  auto names = std::make_shared<std::map<std::int64_t, std::string>>();
  for (int i = 0; i < 2 * kFixes; ++i) (*names)[9'000 + i] = "Person " + std::to_string(i);
  return names;
}

void BM_UploadsReplyOfFiveHundredHeldJobs(benchmark::State& state) {
  const auto scans = pexa_platform::create_temp_directory("pexa-bench-board-").value();
  Uploads uploads(scans);
  board::Board held;
  held.reload(uploads, "me");
  std::map<pexa_upload::engine::JobKey, board::RowReading> readings;
  std::map<pexa_upload::engine::JobKey, std::string> job_names;
  for (int job = 1; job <= kJobs; ++job) {
    readings.emplace(job, finished_job(job));
    job_names.emplace(job, "Spring " + std::to_string(job));
  }
  held.store("me", held.next_generation(), readings);
  const auto names = people();
  for (int job = 1; job <= kJobs; ++job) held.put_names("me", job, 1, names);

  std::size_t rows = 0, fixes = 0, bytes = 0;
  double worst = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // What the command does once the queue file is read: the Board's rows and names, the reading.
    const auto shown =
        board::read_rows(board::EngineReading{}, {}, held.rows_for("me"), job_names, held.names_for("me"));
    // The reply's text as the bridge sends it: written by the records, refused unless UTF-8.
    std::string text;
    board::UploadsShown::write_text(text, shown);
    if (!pexa_core::text::is_valid_utf8(text)) state.SkipWithError("the reply is not valid UTF-8");
    rows = shown.rows.size();
    fixes = 0;
    for (const auto& row : shown.rows)
      if (const auto* ended = std::get_if<board::RowShown::Ended>(&row.standing.arm)) fixes += ended->to_fix.size();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
    worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  const auto files = std::distance(std::filesystem::recursive_directory_iterator(scans),
                                   std::filesystem::recursive_directory_iterator());
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["fixes"] = static_cast<double>(fixes);
  state.counters["reply_kB"] = static_cast<double>(bytes) / 1e3;
  state.counters["files_under_scans"] = static_cast<double>(files);
  std::filesystem::remove_all(scans);
  const bool whole = files == 0 && rows == kJobs && fixes == static_cast<std::size_t>(kJobs * kFixes);
  pexa_bench::goal("uploads board reply of 500 held jobs, worst of 20", whole ? worst : INFINITY, pexa_bench::Goal::Below,
                   50, " ms", 1);
  if (files != 0) state.SkipWithError("a file appeared under Scans: the reply may have read a ledger");
  else if (rows != kJobs || fixes != static_cast<std::size_t>(kJobs * kFixes))
    state.SkipWithError("the reply does not show every held row and fix");
}
BENCHMARK(BM_UploadsReplyOfFiveHundredHeldJobs)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_AThousandAppendsInASecond(benchmark::State& state) {
  const auto scans = pexa_platform::create_temp_directory("pexa-bench-watch-").value();
  auto uploads = std::make_shared<Uploads>(scans);
  const auto dir = scans / "me" / "42";
  std::filesystem::create_directories(dir);
  board::Board held;
  held.reload(*uploads, "me");
  std::uint64_t passes = 0;
  int appended = 0;
  std::chrono::steady_clock::duration span{};
  for (auto _ : state) {
    board::WatchSteps steps;
    steps.reread = [&](const std::set<std::filesystem::path>& dirs) { held.put_rows(*uploads, dirs); };
    board::UploadWatcher watcher(uploads, std::move(steps));
    auto handle = uploads->ledger_for(dir);
    ul::Event spent;
    spent.kind = ul::Kind::Spent;
    spent.bytes = 1;
    spent.active_ms = 1;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1'000; ++i) {
      {
        std::lock_guard hold(handle->lock());
        if (handle->append({spent}, 1'718'000'000'000 + i, true).ok()) ++appended;
      }
      if (i == 999) span = std::chrono::steady_clock::now() - start;
      else std::this_thread::sleep_until(start + std::chrono::microseconds(1'000 * (i + 1)));
    }
    // The last append's pass, after the rest.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    passes = watcher.passes();
  }
  state.counters["appends"] = appended;
  state.counters["passes"] = static_cast<double>(passes);
  state.counters["span_ms"] = std::chrono::duration<double, std::milli>(span).count();
  std::filesystem::remove_all(scans);
  const auto allowed = 2 + static_cast<std::uint64_t>(span / board::kWatcherRest);
  pexa_bench::goal("upload watcher passes over 1,000 appends in " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(span).count()) +
                       " ms",
                   appended == 1'000 ? static_cast<double>(passes) : INFINITY, pexa_bench::Goal::AtMost,
                   static_cast<double>(allowed), "", 0);
  if (appended != 1'000) state.SkipWithError("not every append was kept");
  else if (passes > allowed) state.SkipWithError("more passes than one a rest over the appends' span");
}
BENCHMARK(BM_AThousandAppendsInASecond)->Unit(benchmark::kMillisecond)->Iterations(1);

std::map<int, double> g_board_s;

void BM_BoardGrowth(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  const auto scans = pexa_platform::create_temp_directory("pexa-bench-board-growth-").value();
  auto uploads = std::make_shared<Uploads>(scans);
  const auto dir = scans / "me" / "42";
  std::filesystem::create_directories(dir);
  if (!pexa_bench::write_ledger(dir, frames * pexa_bench::kLinesPerFrame))
    return state.SkipWithError("the ledger could not be made");
  const bool larger = frames > 40'000;
  pexa_bench::restart_peak();
  board::Board held;
  held.reload(*uploads, "me");
  const std::map<pexa_upload::engine::JobKey, std::string> job_names{{42, "Spring"}};
  auto handle = uploads->ledger_for(dir);
  ul::Event spent;
  spent.kind = ul::Kind::Spent;
  spent.bytes = 1;
  spent.active_ms = 1;
  double total = 0;
  std::size_t bytes = 0;
  int i = 0;
  for (auto _ : state) {
    {
      std::lock_guard hold(handle->lock());
      (void)handle->append({spent}, 1'718'100'000'000 + ++i, true);
    }
    const auto start = std::chrono::steady_clock::now();
    held.put_rows(*uploads, {dir});
    const auto shown = board::read_rows(board::EngineReading{}, {}, held.rows_for("me"), job_names, held.names_for("me"));
    std::string text;
    board::UploadsShown::write_text(text, shown);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (shown.rows.size() != 1) state.SkipWithError("the reply does not show the job");
  }
  g_board_s[frames] = total / static_cast<double>(state.iterations());
  state.counters["ms"] = g_board_s[frames] * 1e3;
  state.counters["reply_kB"] = static_cast<double>(bytes) / 1e3;
  std::filesystem::remove_all(scans);
  if (larger && g_board_s.contains(20'056))
    pexa_bench::growth("uploads board: a job's ledger re-read", "20,056 photos", g_board_s[20'056], "80,224 photos",
                       g_board_s[frames], pexa_bench::peak_mb());
}
BENCHMARK(BM_BoardGrowth)->Arg(20'056)->Arg(80'224)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
