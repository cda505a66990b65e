// The survey's pass over a job's files at the size of a large shoot: 2,000 JPEGs of 2 MB in 20
// album folders. The first survey hashes every file (SHA-256 and the CRC-32s of the whole file
// and of the bytes sent, codes cut) three at a time; it should take at most twice what
// `sha256sum` takes over the same files in the same run. A resurvey of unchanged files opens none
// of them (size and last-write time decide) and should answer within a second.
//
// Then the same pass at a day's job and a season's, 20,056 and 80,224 photos of 8 KB in albums of
// 100, for the growth table: the first survey and a resurvey of each. Each starts with what was
// written before it on the disk (a `sync`), as a job's files are long before it is surveyed: the
// resurvey's look at every file's size and time otherwise met the disk still writing back the
// larger job's making, which grows with what is left in its queue rather than the photos.
//
// And a resurvey of the day's job where the scan's catalog lists each photo's file as its one
// copy, as after a scan of camera cards: each frame's file is then chosen among its copies by what
// it still holds, which reads every file, all of them in one step.
//
// Counters: files, bytes, files hashed, and the first survey's time over sha256sum's.
#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>

#include "bench/growth.hpp"
#include "bench/ratio.hpp"
#include "core/crypto.hpp"
#include "core/file_stamp.hpp"
#include "photo/file_stamp.hpp"
#include "scan/catalog.hpp"
#include "upload/ledger/digests_file.hpp"
#include "upload/survey/survey_bar.hpp"
#include "upload/survey/survey_files.hpp"
#include "upload/tasks/bounded.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pexa_upload::engine;

constexpr int kAlbums = 20;
constexpr int kPerAlbum = 100;
constexpr std::size_t kBytes = 2u << 20;

std::map<std::string, double> seconds;

// A baseline JPEG: its markers, then 2 MB of entropy-coded bytes without a marker among them.
std::string jpeg(std::mt19937_64& random, std::size_t bytes = kBytes) {
  std::string out = "\xFF\xD8\xFF\xE0";
  out += std::string("\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 16);
  out += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
  const std::size_t body = bytes - out.size() - 2;
  out.reserve(bytes);
  for (std::size_t i = 0; i < body; i += 8) {
    std::uint64_t v = random();
    for (int b = 0; b < 8 && i + b < body; ++b, v >>= 8) out.push_back(static_cast<char>((v & 0xFF) == 0xFF ? 0xFE : v & 0xFF));
  }
  out += "\xFF\xD9";
  return out;
}

struct Shoot {
  fs::path root = fs::temp_directory_path() / ("pexa_bench_survey_" + std::to_string(::getpid()));
  std::set<std::string> frames;
  Shoot() {
    std::mt19937_64 random(7);
    for (int a = 0; a < kAlbums; ++a)
      for (int i = 0; i < kPerAlbum; ++i) {
        const std::string frame = "Class " + std::to_string(a) + "/IMG_" + std::to_string(1000 + a * kPerAlbum + i) + ".JPG";
        fs::create_directories((root / frame).parent_path());
        std::ofstream(root / frame, std::ios::binary) << jpeg(random);
        frames.insert(frame);
      }
  }
  ~Shoot() { fs::remove_all(root); }
};

Shoot& shoot() {
  static Shoot s;
  return s;
}

std::shared_ptr<RunRecord> survey_record_for(const fs::path& root) {
  auto record = std::make_shared<RunRecord>();
  record->plan.folder = root;
  record->refresh_limit = 3;
  record->hashing = std::make_shared<pexa_upload::Semaphore>(3);
  return record;
}

std::uint64_t read_all(asio::thread_pool& blocking, std::shared_ptr<RunRecord> record,
                       const std::set<std::string>& frames = shoot().frames) {
  asio::io_context io;
  std::uint64_t hashed = 0;
  asio::co_spawn(io, read_files(blocking.get_executor(), record, frames, nullptr),
                 [&](std::exception_ptr e, std::uint64_t n) {
                   if (e) std::rethrow_exception(e);
                   hashed = n;
                 });
  io.run();
  return hashed;
}

void BM_Sha256sum(benchmark::State& state) {
  const std::string command = "cd '" + shoot().root.string() + "' && find . -type f -print0 | xargs -0 sha256sum > /dev/null";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("sha256sum failed");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    seconds["sha256sum"] = took.count();
  }
}

void BM_FirstSurvey(benchmark::State& state) {
  asio::thread_pool blocking(4);
  std::uint64_t hashed = 0;
  for (auto _ : state) {
    auto record = survey_record_for(shoot().root);
    const auto start = std::chrono::steady_clock::now();
    hashed = read_all(blocking, record);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    seconds["first"] = took.count();
  }
  state.counters["files"] = static_cast<double>(shoot().frames.size());
  state.counters["bytes"] = static_cast<double>(shoot().frames.size() * kBytes);
  state.counters["hashed"] = static_cast<double>(hashed);
  if (const auto r = pexa_bench::ratio(state, seconds, "over_sha256sum", "first", "sha256sum"))
    pexa_bench::goal("first survey of 2,000 files over sha256sum", *r, pexa_bench::Goal::AtMost, 2, "x");
}

void BM_Resurvey(benchmark::State& state) {
  asio::thread_pool blocking(4);
  auto record = survey_record_for(shoot().root);
  read_all(blocking, record);
  std::uint64_t hashed = 0;
  double worst = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    hashed = read_all(blocking, record);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    worst = std::max(worst, took.count());
  }
  state.counters["hashed"] = static_cast<double>(hashed);
  pexa_bench::goal("resurvey of 2,000 unchanged files, worst of 3", worst, pexa_bench::Goal::Below, 1, " s", 3);
}

// A job of `photos` small JPEGs in albums of 100, made once per run.
struct SmallShoot {
  fs::path root;
  std::set<std::string> frames;
  explicit SmallShoot(int photos)
      : root(fs::temp_directory_path() / ("pexa_bench_survey_" + std::to_string(::getpid()) + "_" + std::to_string(photos))) {
    std::mt19937_64 random(11);
    for (int i = 0; i < photos; ++i) {
      const std::string frame = "Class " + std::to_string(i / 100) + "/IMG_" + std::to_string(100000 + i) + ".JPG";
      if (i % 100 == 0) fs::create_directories((root / frame).parent_path());
      std::ofstream(root / frame, std::ios::binary) << jpeg(random, 8u << 10);
      frames.insert(frame);
    }
  }
  ~SmallShoot() { fs::remove_all(root); }
};

std::map<std::string, double> growth_s;
double growth_peak_mb = 0;

void BM_SurveyGrowth(benchmark::State& state) {
  const int photos = static_cast<int>(state.range(0));
  const SmallShoot job(photos);
  const bool larger = photos > 40'000;
  pexa_bench::restart_peak();
  asio::thread_pool blocking(4);
  for (auto _ : state) {
    auto record = survey_record_for(job.root);
    (void)std::system("sync");
    auto start = std::chrono::steady_clock::now();
    const auto hashed = read_all(blocking, record, job.frames);
    const double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    (void)std::system("sync");
    start = std::chrono::steady_clock::now();
    read_all(blocking, record, job.frames);
    const double again = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (hashed != job.frames.size()) state.SkipWithError("not every file was hashed");
    growth_s["first/" + std::to_string(photos)] = first;
    growth_s["again/" + std::to_string(photos)] = again;
    state.counters["first_s"] = first;
    state.counters["resurvey_s"] = again;
    state.SetIterationTime(first + again);
  }
  if (!larger) return;
  growth_peak_mb = pexa_bench::peak_mb();
  for (const auto& [step, name] : {std::pair{"survey: the first", "first"}, std::pair{"survey: a resurvey", "again"}})
    if (growth_s.contains(std::string(name) + "/20056"))
      pexa_bench::growth(step, "20,056 photos", growth_s[std::string(name) + "/20056"], "80,224 photos",
                         growth_s[std::string(name) + "/80224"], growth_peak_mb);
}

// The catalog of a scan that found each of the job's files as its photo's one copy.
void list_copies(RunRecord& record, const fs::path& root, const std::set<std::string>& frames) {
  auto catalog = pexa_scan::sources::Catalog::fresh(root);
  for (const auto& frame : frames) {
    const auto stamp = pexa_photo::file_stamp::sha256_file(root / frame);
    if (!stamp) continue;
    pexa_scan::sources::SourceEntry entry{root / frame, frame};
    entry.digest = pexa_core::photo::digest_text(std::get<pexa_core::photo::ContentStamp>(stamp->arm).sha256);
    catalog.sources.emplace(frame, entry);
    record.copies[frame].push_back(std::move(entry));
  }
  record.catalog = std::make_shared<const pexa_scan::sources::Catalog>(std::move(catalog));
}

// The record of a job whose catalog lists each file as its photo's one copy, every file hashed once.
std::shared_ptr<RunRecord> surveyed_with_copies(benchmark::State& state, asio::thread_pool& blocking, const SmallShoot& job) {
  auto record = survey_record_for(job.root);
  list_copies(*record, job.root, job.frames);
  if (read_all(blocking, record, job.frames) != job.frames.size()) state.SkipWithError("not every file was hashed");
  return record;
}

void BM_ResurveyWithCopies(benchmark::State& state) {
  const SmallShoot job(static_cast<int>(state.range(0)));
  asio::thread_pool blocking(4);
  auto record = surveyed_with_copies(state, blocking, job);
  std::uint64_t hashed = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    hashed = read_all(blocking, record, job.frames);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["files"] = static_cast<double>(job.frames.size());
  state.counters["hashed"] = static_cast<double>(hashed);
}

// A run's round over the same job: every frame's digest refreshed on its own, ten frames at once
// (the engine's concurrency), as each frame's drive refreshes it before its next step. Each
// refresh chooses the frame's copy and looks at the chosen file; none hashes again.
void BM_RefreshEachFrameWithCopies(benchmark::State& state) {
  const SmallShoot job(static_cast<int>(state.range(0)));
  asio::thread_pool blocking(4);
  auto record = surveyed_with_copies(state, blocking, job);
  const std::vector<std::string> frames(job.frames.begin(), job.frames.end());
  std::size_t refreshed = 0;
  double fastest = 0;
  for (auto _ : state) {
    refreshed = 0;
    const auto start = std::chrono::steady_clock::now();
    asio::io_context io;
    asio::co_spawn(
        io,
        bounded_each(frames.size(), 10,
                     [&](std::size_t at) -> asio::awaitable<void> {
                       auto refreshing = refresh_digests(blocking.get_executor(), record, frames[at]);
                       if (co_await std::move(refreshing)) ++refreshed;
                     }),
        [](std::exception_ptr e) {
          if (e) std::rethrow_exception(e);
        });
    io.run();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(took);
    fastest = fastest == 0 ? took : std::min(fastest, took);
  }
  if (refreshed != frames.size()) state.SkipWithError("a frame's digest was not refreshed");
  state.counters["files"] = static_cast<double>(frames.size());
  state.counters["fastest_us_per_frame"] = fastest * 1e6 / static_cast<double>(frames.size());
}

// The kept digests' write after a resurvey of the day's job with its copies listed: the file
// written from what the pass just read (its files found, their contents seen), the catalog
// beside it in the scan directory; and the file read back as the next survey reads it.
void BM_WriteDigestsWithCopies(benchmark::State& state) {
  const SmallShoot job(static_cast<int>(state.range(0)));
  asio::thread_pool blocking(4);
  auto record = surveyed_with_copies(state, blocking, job);
  const fs::path scan_dir = job.root.string() + "_scan";
  if (!pexa_scan::sources::write_catalog(*std::get<pexa_upload::engine::CatalogHeld>(record->catalog), scan_dir))
    state.SkipWithError("the catalog was not written");
  const auto found = record->found.copy();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto written = write_digests(scan_dir, job.root, job.frames, record->kept, std::string(kCodePrefix), found,
                                       record->seen.get());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!written) state.SkipWithError("the digests were not written");
    const auto reading = std::chrono::steady_clock::now();
    const auto read = read_digests(scan_dir, job.root, std::string(kCodePrefix));
    state.counters["read_ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - reading).count();
    if (read.size() != job.frames.size()) state.SkipWithError("the digests did not read back");
  }
  fs::remove_all(scan_dir);
  state.counters["files"] = static_cast<double>(job.frames.size());
}

// A resurvey of the same job after a write put new bytes into every file, which the commit ledger
// records: each frame's copy is then told by what it holds now and hashed again. Timed to the
// bar's first value (what a person sees first) and to the pass's end.
void BM_ResurveyAfterAWrite(benchmark::State& state) {
  const SmallShoot job(static_cast<int>(state.range(0)));
  asio::thread_pool blocking(4);
  auto record = surveyed_with_copies(state, blocking, job);
  std::mt19937_64 random(13);
  double first_value = 0;
  std::uint64_t hashed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& [frame, copies] : record->copies) {
      const std::string bytes = jpeg(random, (8u << 10) + 64);
      std::ofstream(job.root / frame, std::ios::binary) << bytes;
      for (auto& entry : copies) entry.digest = pexa_core::photo::digest_text(pexa_core::crypto::sha256(bytes));
    }
    (void)std::system("sync");
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    auto bar = std::make_shared<SurveyBar>(std::vector<std::int64_t>{}, [&](std::uint32_t, std::uint32_t) {
      if (first_value == 0) first_value = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    asio::io_context io;
    asio::co_spawn(io, read_files(blocking.get_executor(), record, job.frames, bar), [&](std::exception_ptr e, std::uint64_t n) {
      if (e) std::rethrow_exception(e);
      hashed = n;
    });
    io.run();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  if (hashed != job.frames.size()) state.SkipWithError("not every file was hashed");
  state.counters["files"] = static_cast<double>(job.frames.size());
  state.counters["first_value_s"] = first_value;
}

BENCHMARK(BM_Sha256sum)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstSurvey)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resurvey)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResurveyWithCopies)->Arg(20'056)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshEachFrameWithCopies)->Arg(20'056)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDigestsWithCopies)->Arg(20'056)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResurveyAfterAWrite)->Arg(20'056)->Arg(80'224)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SurveyGrowth)->Arg(20'056)->Arg(80'224)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
