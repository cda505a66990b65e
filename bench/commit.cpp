// The commit pass over a job of 2,000 camera-like JPEGs (about 400 KB each) on 2, 4 and 6 worker
// threads, printed as photos per second and the ratio to 2 threads; and the readiness reading of
// a job of 20,000 photos, twice, and the plan and the pass at a day's job and a season's (below).
// Each round starts from the original files and an empty ledger, so every photo is written with
// its header kept.
//
// PEXA_BENCH_COMMIT_PHOTOS sets how many photos (2,000 by default); they are generated once into
// build/bench-data/commit-jpegs/.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/growth.hpp"
#include "core/clock/payload.hpp"
#include "core/tests/event_fixture.hpp"
#include "commit/carried.hpp"
#include "commit/pass.hpp"
#include "commit/reading.hpp"
#include "photo/tests/synth.hpp"
#include "photo/file_stamp.hpp"
#include "platform/file.hpp"
#include "platform/stamped.hpp"
#include "platform/threads.hpp"
#include "platform/tests/bytes_read.hpp"
#include "scan/catalog.hpp"
#include "scan/tests/placement_fixture.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"
#include "store/tests/test_keys.hpp"

namespace {

namespace fs = std::filesystem;
namespace s = pexa_photo::synth;
namespace commit = pexa_commit;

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
      in.entries.push_back({shoot / names[i], {"c" + std::to_string(i)}, {static_cast<std::int64_t>(i)}});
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


// The readiness reading of a job of 20,000 photos, each filed by a tap of one phone and listed
// in the scan's catalog, whose files were all written once, put back and touched since. The
// first reading hashes every photo to see that it no longer carries a write, and keeps the
// digests in the source versions; a second reading finds the files' stamps unchanged and reads
// no photo's bytes, nor any file of the job it read before unchanged. Printed: each reading's
// time and the bytes this process read during it, beside the photos' own bytes, and one GOAL
// line for each reading's time and bytes. The job is generated once into
// bench-data/commit-plan/ and kept for later runs.
namespace plan {

namespace fx = pexa_core::event::fixture;
namespace st = pexa_scan::testing;
using pexa_core::event::LogEvent;
using pexa_core::event::SubjectRef;

constexpr std::int64_t kJob = 1;
constexpr int kPhotos = 20'000;
constexpr std::int64_t kPeople = 500;

using pexa_platform::testing::bytes_read;

struct PlanJob {
  int photos;
  fs::path root;
  fs::path scan = root / "Scans" / "anna" / "1";
  fs::path rosters = root / "Rosters" / "anna";
  fs::path shoot = root / "shoot";
  pexa_store::RosterKey key = pexa_store::testing::test_key(0x21);
  std::vector<LogEvent> events;
  std::set<std::int64_t> subjects;
  std::uint64_t photo_bytes = 0;
  commit::PassInput in;

  // `reuse`: a job left whole by an earlier run of this program (its mark says so) is read as it
  // is; the readings change nothing but "source-versions.json", which each round removes.
  std::int64_t people;

  PlanJob(int count, std::string_view name, bool reuse = false, std::int64_t people_count = kPeople)
      : photos(count), root(data_dir().parent_path() / name), people(people_count) {
    const fs::path mark = root / "whole";
    const std::string want = "v3 " + std::to_string(photos) + (people == kPeople ? "" : " " + std::to_string(people));
    std::string have;
    if (std::ifstream m(mark); reuse && std::getline(m, have) && have == want) {
      describe(false);
      return;
    }
    fs::remove_all(root);
    fs::create_directories(scan);
    fs::create_directories(shoot);
    describe(true);
    pexa_store::scan::PhotoIndex rows;
    st::add(rows, st::clock_screen(kJob));
    for (int i = 0; i < photos; ++i)
      st::add(rows, st::row(name_of(i), "B", st::kTap + std::int64_t{i} * 10'000 + 5'000 - st::kBodyOffset));

    pexa_store::CachedRoster r;
    r.account = "anna";
    r.job = kJob;
    r.pulled_at_ms = st::kDay;
    for (auto id : subjects) r.roster.subjects.push_back({id, "Given" + std::to_string(id), "Family", {}});
    (void)pexa_store::write_roster_cache(pexa_store::roster_cache_path(rosters, kJob), r, key,
                                         pexa_store::testing::test_nonce(0x33));
    auto record = pexa_store::scan::ScanFile::bound(shoot, st::kDay);
    record.state = pexa_store::scan::Persisted::Scanned{st::kDay + 5};
    record.first_scanned_at_ms = st::kDay + 5;
    record.first_scan = false;
    (void)pexa_store::scan::write_scan_file(scan, record);
    (void)pexa_store::scan::write_photos(scan, rows);
    // The scan's catalog: every file under the one folder, with the digest and the content
    // stamp the scan took.
    auto catalog = pexa_scan::sources::Catalog::fresh(shoot);
    catalog.sources["0-screen.jpg"] = {shoot / "0-screen.jpg", "0-screen.jpg"};
    for (const auto& e : in.entries) {
      const auto stamp = pexa_photo::file_stamp::sha256_file(e.path);
      const auto digest = pexa_core::photo::digest_text(std::get<pexa_core::photo::ContentStamp>(stamp->arm).sha256);
      const std::string frame = e.path.lexically_relative(shoot).generic_string();
      catalog.sources[frame] = {e.path, frame, digest, false, true, stamp};
      catalog.equivalents[frame].insert(digest);
    }
    catalog.revision = 1;
    (void)pexa_scan::sources::write_catalog(catalog, scan);
    // Every file written once and put back: the ledger's latest rows say "restored".
    (void)commit::run_pass(in);
    (void)commit::restore_pass(scan, {}, 2000);
    // Touched since (a copy, a backup program): the stamps no longer say what the files hold.
    for (const auto& e : in.entries)
      fs::last_write_time(e.path, fs::last_write_time(e.path) + std::chrono::hours(1));
    fs::remove(scan / "source-versions.json");
    std::ofstream(mark) << want;
    // A job's files were last touched long before anyone asks for its plan: a reading begun
    // within the file system's clock step of the touching above could not trust any stamp, and
    // would stand for a job nobody meets.
    std::this_thread::sleep_for(pexa_platform::kStampSettle + std::chrono::milliseconds(200));
  }

  // The bytes of the job's own files a reading takes in, beside the photos.
  std::uint64_t input_bytes() const {
    std::uint64_t n = fs::file_size(pexa_store::roster_cache_path(rosters, kJob));
    for (const char* f : {"commit.jsonl", "photos.jsonl", "sources.json", "scan.json"})
      if (fs::exists(scan / f)) n += fs::file_size(scan / f);
    return n;
  }

  static std::string name_of(int i) { return "IMG_" + std::to_string(i) + ".JPG"; }

  // The taps, the people and the pass's input; with `write`, the photos' files too.
  void describe(bool write) {
    for (int i = 0; i < photos; ++i) {
      const std::int64_t at = st::kTap + std::int64_t{i} * 10'000;
      const std::int64_t person = 1 + i % people;
      subjects.insert(person);
      events.push_back(fx::Ev(st::kPhone, static_cast<std::uint64_t>(i) + 1,
                              pexa_core::event::LogEventKind::Tap{
                                  pexa_core::event::SubjectSet::from({SubjectRef::issued(person)}).value()},
                              at));
      const std::string name = name_of(i);
      if (write) {
        std::string bytes = camera_file(static_cast<std::uint64_t>(i)).substr(0, 2'000);  // a header and a little of the picture
        bytes += "\xFF\xD9";
        std::ofstream(shoot / name, std::ios::binary) << bytes;
      }
      photo_bytes += fs::file_size(shoot / name);
    }
    events.push_back(fx::Ev(st::kPhone, static_cast<std::uint64_t>(photos) + 1, fx::end(static_cast<std::uint64_t>(photos) + 1),
                            st::kTap + std::int64_t{photos} * 10'000 + 60'000));
    in = pass_input();
  }

  // The pass's input: every photo with its person's code.
  commit::PassInput pass_input() const {
    commit::PassInput out;
    out.scan_dir = scan;
    out.folder = shoot;
    out.at_ms = 1000;
    out.processors = 6;
    for (int i = 0; i < photos; ++i) {
      const std::int64_t person = 1 + i % people;
      const std::string name = name_of(i);
      out.entries.push_back({shoot / name, {"c" + std::to_string(person)}, {person}});
    }
    return out;
  }

  commit::ReadingContext context() const {
    commit::ReadingContext c;
    c.roster_cache = pexa_store::roster_cache_path(rosters, kJob);
    c.account = "anna";
    c.job = kJob;
    c.roster_key = key;
    c.scan_dir = scan;
    c.ceilings = commit::kPlatformCeilings;
    st::phone(c.journals, st::kPhone, pexa_core::clock::session_code(st::kPhone, kJob), 60);
    c.journals.log.arm = pexa_core::event::build_log(events);
    pexa_scan::RosterState held;
    held.held = pexa_scan::RosterState::Held{std::nullopt, std::nullopt, 1, 1, subjects, subjects};
    c.codes_held = [held](const pexa_jobs::roster::NamesRead&) { return held; };
    return c;
  }
};

// One reading as `commit_plan` makes it: the committed count, then the reading and its counts.
commit::CommitReadiness read_once(const commit::ReadingContext& c, std::string& refused) {
  auto r = commit::commit_read(c, false);
  if (!r.ok()) {
    refused = commit::refusal_tag(r.error().kind);
    (void)commit::commit_versions(c.scan_dir);
  }
  return r.ok() ? commit::commit_readiness(std::move(*r)) : commit::CommitReadiness{};
}

// This thread's processor time so far, in seconds.
double thread_cpu_s() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string mb(double v);
void goal(const std::string& what, double value, const std::string& unit, double bound, const std::string& why);

void BM_CommitPlan(benchmark::State& state) {
  static PlanJob job(kPhotos, "commit-plan", true);
  const auto c = job.context();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(job.scan / "source-versions.json");
    state.ResumeTiming();
    const auto first_read = bytes_read();
    const double c0 = thread_cpu_s();
    const auto t0 = std::chrono::steady_clock::now();
    std::string refused;
    const auto first = read_once(c, refused);
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = thread_cpu_s();
    const auto second_read = bytes_read();
    const auto second = read_once(c, refused);
    const auto t2 = std::chrono::steady_clock::now();
    const double c2 = thread_cpu_s();
    const auto after = bytes_read();
    // The processor time beside the wall time: on a shared machine the wall time waits for a core.
    state.counters["first cpu s"] = c1 - c0;
    state.counters["second cpu s"] = c2 - c1;
    if (first.code_frames != kPhotos || second.code_frames != kPhotos) {
      const std::string why = "not every photo was read: " + (refused.empty() ? std::to_string(first.code_frames) + " files, " + std::to_string(first.frames) + " frames, " + std::to_string(first.devices) + " devices, " +
                                                                                   std::to_string(first.blockers.size()) + " blockers"
                                                                             : refused);
      state.SkipWithError(why.c_str());
    }
    state.counters["first s"] = std::chrono::duration<double>(t1 - t0).count();
    state.counters["second s"] = std::chrono::duration<double>(t2 - t1).count();
    state.counters["first MB read"] = static_cast<double>(second_read - first_read) / 1e6;
    state.counters["second MB read"] = static_cast<double>(after - second_read) / 1e6;
    state.counters["photos MB"] = static_cast<double>(job.photo_bytes) / 1e6;
    // The second reading reads the ledger, the index and the versions again, but no photo.
    if (after - second_read + job.photo_bytes / 2 > second_read - first_read)
      state.SkipWithError("the second reading read the photos again");

    // The goals: each reading within a second; the first reads the job's files about once, the
    // second little beyond the one file the first rewrote (the source versions).
    const double first_s = std::chrono::duration<double>(t1 - t0).count();
    const double second_s = std::chrono::duration<double>(t2 - t1).count();
    const double first_mb = static_cast<double>(second_read - first_read) / 1e6;
    const double second_mb = static_cast<double>(after - second_read) / 1e6;
    const double files_mb = static_cast<double>(job.input_bytes() + job.photo_bytes) / 1e6;
    const double versions_mb = static_cast<double>(fs::file_size(job.scan / "source-versions.json")) / 1e6;
    goal("first reading", first_s, "s", 1.0, "");
    goal("first reading read", first_mb, "MB", 1.1 * files_mb + 1, "the job's " + mb(files_mb) + " MB of files once");
    goal("second reading", second_s, "s", 1.0, "");
    goal("second reading read", second_mb, "MB", 1.1 * versions_mb + 1,
         "the " + mb(versions_mb) + " MB of source versions the first rewrote, once");
  }
}

std::string mb(double v) {
  char out[32];
  std::snprintf(out, sizeof out, "%.1f", v);
  return out;
}

// One line per goal for the benchmark summary: "GOAL <what>: <value> (goal <= <bound>[, why]): met".
void goal(const std::string& what, double value, const std::string& unit, double bound, const std::string& why) {
  std::printf("GOAL commit plan %d photos, %s: %.2f %s (goal <= %.1f %s%s): %s\n", kPhotos, what.c_str(), value,
              unit.c_str(), bound, unit.c_str(), why.empty() ? "" : (", " + why).c_str(),
              value <= bound ? "met" : "not met");
  std::fflush(stdout);
}
BENCHMARK(BM_CommitPlan)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The commit plan and the pass at a day's job and a season's: 20,000 and 80,000 photos of a
// quarter as many people, made as above (every photo written once and put back). Timed: the
// first reading as `commit_plan` makes it (every photo hashed), then the pass writing every photo
// on 6 threads, then every photo put back (the ledger then holds three rows a photo). The job is
// made again by the next run. The program's peak memory is taken over the larger job's steps.
// Each step starts with what was written before it on the disk (a `sync`), as a job's files are
// long before anyone asks for its plan: no step pays for the writeback of the job's making or of
// the step before it, which grows with what is still in the disk's queue rather than the photos.
std::map<std::string, double> g_growth_s;
double g_growth_peak_mb = 0;

void BM_CommitGrowth(benchmark::State& state) {
  const int photos = static_cast<int>(state.range(0));
  PlanJob job(photos, "commit-growth-" + std::to_string(photos), false, photos / 4);
  std::optional<commit::ReadingContext> c = job.context();
  // The taps live on in the journals the context holds; the job's own list of them goes, so that
  // the peak is the program's. So does its pass input: the command makes one after the reading.
  std::vector<LogEvent>().swap(job.events);
  job.in = {};
  const bool larger = photos > 20'000;
  pexa_bench::restart_peak();
  for (auto _ : state) {
    fs::remove(job.scan / "source-versions.json");
    (void)std::system("sync");
    std::string refused;
    auto t0 = std::chrono::steady_clock::now();
    const auto reading = read_once(*c, refused);
    const double plan_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (reading.code_frames != static_cast<std::uint32_t>(photos)) {
      state.SkipWithError(("not every photo was read: " + refused).c_str());
      break;
    }
    // The pass is handed its input as the command hands it, made after the reading, with the
    // machine's processors as the command counts them.
    auto in = job.pass_input();
    in.at_ms = 5'000;
    in.processors = pexa_platform::processor_count();
    (void)std::system("sync");
    t0 = std::chrono::steady_clock::now();
    const auto out = commit::run_pass(in);
    const double pass_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::size_t entries = in.entries.size();
    if (!out.written() || out.written()->written != entries) {
      state.SkipWithError("not every photo was written");
      break;
    }
    // The put-back command holds neither the reading's context nor the pass's input: they go
    // before it.
    c.reset();
    in = {};
    // Written now: the next run makes the job again.
    fs::remove(job.root / "whole");
    // Every photo put back, over a ledger of three rows a photo.
    (void)std::system("sync");
    t0 = std::chrono::steady_clock::now();
    const auto back = commit::restore_pass(job.scan, {}, 6'000, pexa_platform::processor_count());
    const double put_back_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto* restored = std::get_if<commit::RestoreOutcome::Restored>(&back.arm);
    if (!restored || restored->restored != entries) {
      state.SkipWithError("not every photo was put back");
      break;
    }
    g_growth_s["plan/" + std::to_string(photos)] = plan_s;
    g_growth_s["pass/" + std::to_string(photos)] = pass_s;
    g_growth_s["put-back/" + std::to_string(photos)] = put_back_s;
    std::printf("commit: %d photos: the first reading %.2f s, the pass %.2f s, the put-back %.2f s\n", photos, plan_s,
                pass_s, put_back_s);
    std::fflush(stdout);
    state.counters["plan_s"] = plan_s;
    state.counters["pass_s"] = pass_s;
    state.counters["put_back_s"] = put_back_s;
    state.SetIterationTime(plan_s + pass_s + put_back_s);
    // A reset of a day's job waits little longer than its write: both go over every photo once,
    // with the same flushes.
    if (!larger) {
      const double bound = 1.5 * pass_s;
      std::printf("GOAL commit reset %d photos, reset <= 1.5 x write: %.2f s (goal <= %.2f s, 1.5 x the write's %.2f s): %s\n",
                  photos, put_back_s, bound, pass_s, put_back_s <= bound ? "met" : "missed");
      std::fflush(stdout);
    }
  }
  if (!larger) return;
  g_growth_peak_mb = pexa_bench::peak_mb();
  state.counters["peak_MB"] = g_growth_peak_mb;
  for (const auto& [step, name] : {std::pair{"commit plan: the first reading", "plan"}, std::pair{"commit pass", "pass"},
                                   std::pair{"commit put-back", "put-back"}})
    if (g_growth_s.contains(std::string(name) + "/20000") && g_growth_s.contains(std::string(name) + "/80000"))
      pexa_bench::growth(step, "20,000 photos", g_growth_s[std::string(name) + "/20000"], "80,000 photos",
                         g_growth_s[std::string(name) + "/80000"], g_growth_peak_mb);
}
BENCHMARK(BM_CommitGrowth)->Arg(20'000)->Arg(80'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Write and reset cycles of one job of 100 photos, as an operator repeats them: the readiness
// reading, the commit pass, the reading again and the put-back, over a commit ledger that grows
// by two rows per photo each cycle. Printed: the ledger's size and each step's time at the first
// and the last cycle; a cycle's cost should not grow with the ledger beyond reading it once.
// PEXA_BENCH_COMMIT_CYCLES sets how many cycles (60 by default).
void BM_CommitCycles(benchmark::State& state) {
  const char* n = std::getenv("PEXA_BENCH_COMMIT_CYCLES");
  const int cycles = n ? std::atoi(n) : 60;
  PlanJob job(100, "commit-cycles");
  const auto c = job.context();
  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
  for (auto _ : state) {
    double read = 0, write = 0, reset = 0;
    for (int i = 0; i < cycles; ++i) {
      std::string refused;
      auto in = job.in;
      in.at_ms = 10'000 + i * 10;
      const auto t0 = Clock::now();
      (void)read_once(c, refused);
      const auto t1 = Clock::now();
      const auto w = commit::run_pass(in);
      const auto t2 = Clock::now();
      (void)read_once(c, refused);
      const auto t3 = Clock::now();
      const auto r = commit::restore_pass(job.scan, {}, in.at_ms + 5);
      const auto t4 = Clock::now();
      const auto* back = std::get_if<commit::RestoreOutcome::Restored>(&r.arm);
      if (!w.written() || w.written()->written != in.entries.size() || !back || back->restored != in.entries.size())
        state.SkipWithError("a cycle did not write and reset every photo");
      read = seconds(t0, t1) + seconds(t2, t3);
      write = seconds(t1, t2);
      reset = seconds(t3, t4);
      if (i == 0) {
        state.counters["first read s"] = read;
        state.counters["first write s"] = write;
        state.counters["first reset s"] = reset;
      }
    }
    state.counters["last read s"] = read;
    state.counters["last write s"] = write;
    state.counters["last reset s"] = reset;
    state.counters["ledger MB"] = static_cast<double>(fs::file_size(job.scan / "commit.jsonl")) / 1e6;
  }
}
BENCHMARK(BM_CommitCycles)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace plan

}  // namespace
