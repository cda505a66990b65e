// Writing codes into camera-size JPEGs (about 5 MB: EXIF with a maker note, XMP, IPTC) through
// one ledger, on 1, 2, 4 and 6 threads, each against the least the same work could cost on this
// disk, in one run: on one thread, the flushed copy of each photo (cp + fsync) and the three
// digests a written photo needs; on six, the flushed copy renamed onto its photo on six threads,
// which is how every write replaces a photo. Each floor is timed beside our writes, a few batches
// of ours and then the floor's work on the same photos, over and over, so that both meet the disk
// and the machine as they are then. The goals (GOAL lines): one thread within 1.15 times its
// floor, six within 1.35 times theirs. Beside them, as facts (FACT lines): `exiv2 -M` (one
// process per file) setting the same three fields, the plain flushed copy, and the two flushed
// files a first write makes (the photo's, and its kept header's).
//
// Our writes go as the commit pass sends them: on threads that live for the whole variant, as the
// pass's workers live for its whole write leg, each thread takes kBatchPhotos photos at a time
// and writes them as one batch (its temporaries and kept headers all written before the first is
// flushed, one flush of the headers' folder, one append of its rows, the renames, one flush of the
// photos' folder).
//
// Every variant starts from the same state: the photos in the page cache and nothing dirty, the
// disk's writeback of earlier variants (and of the photos' generation) finished by a `sync` before
// its clock starts, so no variant pays for another's pages.
//
// Each variant also reports the processor time this process spent per photo (cpu_ms_per_photo;
// for exiv2 only the starting of its processes): on one thread, ours against the floor's wall
// time per photo shows how far the work itself is from the goal, whatever waits for the disk.
//
// PEXA_BENCH_EMBED_PHOTOS sets how many photos (2,000 by default); they are generated once,
// seeded, into build/bench-data/embed-jpegs/.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio.hpp"
#include "embed/ifd0.hpp"
#include "embed/write.hpp"
#include "photo/tests/synth.hpp"
#include "platform/file.hpp"

namespace {

namespace fs = std::filesystem;
namespace s = pexa_photo::synth;
namespace embed = pexa_embed;

std::size_t photo_count() {
  const char* n = std::getenv("PEXA_BENCH_EMBED_PHOTOS");
  return n ? static_cast<std::size_t>(std::strtoul(n, nullptr, 10)) : 2000;
}

fs::path data_dir() {
  const char* build = std::getenv("PEXA_BUILD_DIR");
  return fs::path(build ? build : "build") / "bench-data" / "embed-jpegs";
}

std::string camera_file(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string maker(30'000, '\0');
  for (auto& c : maker) c = static_cast<char>(rng());
  s::TiffSpec t;
  t.ifd0.entries = {s::ascii(0x010F, "Maker"), s::ascii(0x0110, "Model 5"), s::ascii(0x8298, "Studio")};
  t.exif = s::Ifd{{s::ascii(0x9003, "2024:05:01 10:00:00"), s::undefined(0x927C, maker)}};
  const std::string head = s::app1_exif(s::tiff(t)) + s::app1_xmp(s::xmp_rights_packet("Studio", 2048)) +
                           s::app13_iptc(s::iptc_dataset(2, 116, "Studio"), true);
  std::string scan(5'000'000, '\0');
  for (std::size_t i = 0; i + 8 <= scan.size(); i += 8) {
    const std::uint64_t v = rng() & 0xFEFEFEFEFEFEFEFEull;  // no 0xFF: no markers inside the data
    std::memcpy(scan.data() + i, &v, 8);
  }
  std::string jpeg = s::jpeg(head);
  jpeg.insert(jpeg.size() - 2, scan);
  return jpeg;
}

std::vector<fs::path> photos() {
  static std::vector<fs::path> list = [] {
    std::vector<fs::path> out;
    fs::create_directories(data_dir());
    for (std::size_t i = 0; i < photo_count(); ++i) {
      const auto p = data_dir() / ("IMG_" + std::to_string(i) + ".JPG");
      if (!fs::exists(p)) std::ofstream(p, std::ios::binary) << camera_file(i);
      out.push_back(p);
    }
    return out;
  }();
  return list;
}

// Before a variant's clock starts: the photos read into the page cache, and everything written
// before (the generation, the earlier variants' files) written back to the disk.
void settle(const std::vector<fs::path>& list) {
  for (const auto& p : list) (void)pexa_platform::read_file(p);
  (void)std::system("sync");
}

std::map<std::string, double> g_seconds;
int g_round = 0;

// The processor time this process spent in the last `Workers::run` (every thread's; not that of
// the programs it starts).
double g_cpu_seconds = 0;

// Threads that live for a whole variant, as a commit pass's workers live for its whole write leg
// (and keep what each keeps for its next photos: the strings its reads are made in). The calling
// thread is one of them. `run` hands them items 0..n-1 and answers once every one is done, with
// the wall time in seconds; g_cpu_seconds then holds the processor time of the run.
class Workers {
 public:
  explicit Workers(int threads) {
    for (int t = 1; t < threads; ++t) pool_.emplace_back([this] { serve(); });
  }
  ~Workers() {
    {
      std::lock_guard hold(lock_);
      stop_ = true;
      ++round_;
    }
    wake_.notify_all();
    for (auto& t : pool_) t.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  double run(std::size_t n, std::function<void(std::size_t)> work) {
    const std::clock_t cpu = std::clock();
    const auto start = std::chrono::steady_clock::now();
    {
      std::lock_guard hold(lock_);
      work_ = std::move(work);
      n_ = n;
      next_ = 0;
      busy_ = pool_.size();
      ++round_;
    }
    wake_.notify_all();
    take();
    {
      std::unique_lock hold(lock_);
      done_.wait(hold, [&] { return busy_ == 0; });
    }
    g_cpu_seconds = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  void take() {
    for (std::size_t i; (i = next_.fetch_add(1)) < n_;) work_(i);
  }
  void serve() {
    std::uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock hold(lock_);
        wake_.wait(hold, [&] { return round_ != seen; });
        seen = round_;
        if (stop_) return;
      }
      take();
      {
        std::lock_guard hold(lock_);
        --busy_;
      }
      done_.notify_one();
    }
  }

  std::vector<std::thread> pool_;
  std::mutex lock_;
  std::condition_variable wake_, done_;
  std::function<void(std::size_t)> work_;
  std::size_t n_ = 0;
  std::atomic<std::size_t> next_{0};
  std::size_t busy_ = 0;
  std::uint64_t round_ = 0;
  bool stop_ = false;
};

void report(benchmark::State& state, const std::string& name, double seconds, std::size_t n) {
  g_seconds[name] = seconds;
  state.SetIterationTime(seconds);
  state.counters["photos"] = static_cast<double>(n);
  state.counters["photos_per_s"] = static_cast<double>(n) / seconds;
  state.counters["cpu_ms_per_photo"] = 1000 * g_cpu_seconds / static_cast<double>(n);
}

// A flushed copy of photo `i` of `list` (cp + fsync), removed again or (with `replace`) renamed
// onto its photo, the folder flushed once every kBatchPhotos photos; with `header`, the photo's
// header flushed in a second file beside the copy.
void flushed_copy(const std::vector<fs::path>& list, std::size_t i, bool header, bool replace) {
  const auto flushed = [](const fs::path& copy, std::string_view bytes) {
    auto f = pexa_platform::File::open(copy, pexa_platform::File::Mode::WriteTruncate);
    (void)f->write_all(bytes);
    (void)f->sync();
    (void)f->close();
  };
  auto bytes = pexa_platform::read_file(list[i]);
  const fs::path copy = list[i].string() + ".copy";
  flushed(copy, *bytes);
  if (replace) {
    fs::rename(copy, list[i]);
    if ((i + 1) % embed::kBatchPhotos == 0 || i + 1 == list.size())
      (void)pexa_platform::sync_directory(list[i].parent_path());
    return;
  }
  fs::remove(copy);
  if (header) {
    const fs::path head = list[i].string() + ".head";
    flushed(head, embed::is_png(*bytes)->header);
    fs::remove(head);
  }
}

// The three digests the ledger holds for each photo written (the photo's, its image data's and
// the written file's; the last taken here of the photo again, the same length).
void three_digests(const fs::path& photo) {
  auto bytes = pexa_platform::read_file(photo);
  const auto split = embed::is_png(*bytes);
  benchmark::DoNotOptimize(embed::ifd0::sha256_parts({*bytes}));
  benchmark::DoNotOptimize(embed::ifd0::sha256_parts({split->image_data}));
  benchmark::DoNotOptimize(embed::ifd0::sha256_parts({*bytes}));
}

// Our writes, a few batches a thread at a time; on 1 and 6 threads each such step is followed by
// its floor over the same photos (on one thread the flushed copy and the three digests of each,
// on six the flushed copy renamed onto its photo), so that the goals compare the two as the disk
// and the machine's load are at that moment: the disk here is shared, and its flushes take twice
// as long from one minute to the next.
void BM_Write(benchmark::State& state) {
  const auto list = photos();
  const int threads = static_cast<int>(state.range(0));
  const bool floor_beside = threads == 1 || threads == 6;
  const std::size_t step = static_cast<std::size_t>(threads) * 2;  // batches
  for (auto _ : state) {
    const fs::path scan_dir = data_dir() / ("scan-" + std::to_string(++g_round));
    fs::remove_all(scan_dir);
    fs::create_directories(scan_dir);
    settle(list);
    embed::ledger::Ledger ledger(scan_dir);
    const auto replay = *embed::ledger::replay(ledger);
    std::atomic<int> failed{0};
    const std::size_t batches = (list.size() + embed::kBatchPhotos - 1) / embed::kBatchPhotos;
    double ours = 0, ours_cpu = 0, floor = 0;
    Workers crew(threads);
    for (std::size_t from = 0; from < batches; from += step) {
      const std::size_t n = std::min(step, batches - from);
      ours += crew.run(n, [&](std::size_t k) {
        const std::size_t b = from + k;
        std::vector<embed::CodeWrite> jobs;
        for (std::size_t i = b * embed::kBatchPhotos; i < std::min(list.size(), (b + 1) * embed::kBatchPhotos); ++i)
          jobs.push_back({list[i], "CODE=r" + std::to_string(g_round) + "x" + std::to_string(i), {static_cast<std::int64_t>(i)}});
        for (const auto& w : embed::write_codes_batch(ledger, replay, jobs, "CODE=", 0))
          if (!w.ok()) ++failed;
      });
      ours_cpu += g_cpu_seconds;
      if (!floor_beside) continue;
      const std::size_t first = from * embed::kBatchPhotos;
      const std::size_t photos_now = std::min(list.size(), (from + n) * embed::kBatchPhotos) - first;
      floor += crew.run(photos_now, [&](std::size_t k) {
        flushed_copy(list, first + k, false, threads == 6);
        if (threads == 1) three_digests(list[first + k]);
      });
    }
    if (failed) state.SkipWithError("a write failed");
    if (floor_beside) {
      g_seconds["floor beside/" + std::to_string(threads)] = floor;
      state.counters["floor_beside_s"] = floor;
    }
    g_cpu_seconds = ours_cpu;
    report(state, "write/" + std::to_string(threads), ours, list.size());
  }
}

void BM_Exiv2(benchmark::State& state) {
  const auto list = photos();
  if (std::system("exiv2 --version > /dev/null 2>&1") != 0) {
    state.SkipWithError("exiv2 is not installed (scripts/install-deps --bench)");
    return;
  }
  for (auto _ : state) {
    ++g_round;
    settle(list);
    const double t = Workers(1).run(list.size(), [&](std::size_t i) {
      const std::string v = "CODE=e" + std::to_string(g_round) + "x" + std::to_string(i);
      const std::string cmd = "exiv2 -M'set Exif.Image.Copyright " + v + "' -M'set Xmp.dc.rights " + v +
                              "' -M'set Iptc.Application2.Copyright " + v + "' '" + list[i].string() + "'";
      (void)std::system(cmd.c_str());
    });
    report(state, "exiv2", t, list.size());
  }
}

// A flushed copy of each photo (cp + fsync), removed again. With `header` (the second argument
// 1), what a first write must make durable and nothing else: the photo's header flushed in a
// second file beside the copy. Our writes over that show what the rest of the write costs beyond
// the two flushed files. With `replace` (2), the flushed copy renamed onto its photo (the same
// bytes, so the photo stays as it was) and the folder flushed once every kBatchPhotos photos, as
// ours is: what replacing a photo safely costs on this disk before anything is read or written
// into it. The rename frees the photo's old blocks where the removed copy freed the ones just
// written.
void BM_CopyFsync(benchmark::State& state) {
  const auto list = photos();
  const int threads = static_cast<int>(state.range(0));
  const bool header = state.range(1) == 1;
  const bool replace = state.range(1) == 2;
  for (auto _ : state) {
    settle(list);
    const double t = Workers(threads).run(list.size(), [&](std::size_t i) { flushed_copy(list, i, header, replace); });
    report(state, (replace ? "cp+fsync+rename/" : header ? "cp+fsync+header/" : "cp+fsync/") + std::to_string(threads),
           t, list.size());
  }
}

// The three digests on one thread.
void BM_Digests(benchmark::State& state) {
  const auto list = photos();
  for (auto _ : state) {
    settle(list);
    const double t = Workers(1).run(list.size(), [&](std::size_t i) { three_digests(list[i]); });
    report(state, "digests/1", t, list.size());
  }
}

void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  using pexa_bench::Goal;
  const std::string photos = pexa_bench::grouped(static_cast<long long>(photo_count())) + " photos";
  // The goals, against the floors: on one thread, the flushed copy and the three digests each
  // photo needs at the least; on six, the flushed copy renamed onto its photo, which is how every
  // write replaces a photo.
  // Each timed beside our writes, step by step.
  if (const auto over = pexa_bench::ratio(state, g_seconds, "time_1thread_vs_floor_1", "write/1", "floor beside/1"))
    pexa_bench::goal("codes written into " + photos + " on 1 thread over the flushed copy and its three digests", *over,
                     Goal::AtMost, 1.15, "x");
  if (const auto over = pexa_bench::ratio(state, g_seconds, "time_6threads_vs_replace_6", "write/6", "floor beside/6"))
    pexa_bench::goal("codes written into " + photos + " on 6 threads over the flushed copy renamed onto its photo on 6",
                     *over, Goal::AtMost, 1.35, "x");
  // The floor of one thread timed on its own too, for the fact beside exiv2.
  if (g_seconds.contains("cp+fsync/1") && g_seconds.contains("digests/1"))
    g_seconds["floor/1"] = g_seconds["cp+fsync/1"] + g_seconds["digests/1"];
  // Beside them, as facts: exiv2 -M, the plain flushed copy and the two flushed files a first
  // write makes.
  if (const auto faster = pexa_bench::ratio(state, g_seconds, "speedup_1thread_vs_exiv2", "exiv2", "write/1"))
    std::printf("FACT one thread: exiv2 -M's time over ours: %.2fx\n", *faster);
  if (const auto best = pexa_bench::ratio(state, g_seconds, "exiv2_over_floor_1thread", "exiv2", "floor/1"))
    std::printf("FACT one thread: the flushed copy and the three digests alone take %.1f s; exiv2 -M over that: %.2fx\n",
                g_seconds["floor/1"], *best);
  if (const auto slower = pexa_bench::ratio(state, g_seconds, "time_6threads_vs_cp_fsync_6", "write/6", "cp+fsync/6"))
    std::printf("FACT six threads: ours over cp + fsync on 6: %.2fx\n", *slower);
  pexa_bench::ratio(state, g_seconds, "time_6threads_vs_cp_fsync_1", "write/6", "cp+fsync/1");
  if (const auto over = pexa_bench::ratio(state, g_seconds, "time_6threads_vs_two_flushed_files_6", "write/6",
                                          "cp+fsync+header/6"))
    std::printf("FACT six threads: ours over the two flushed files alone (cp + fsync, and the header): %.2fx\n", *over);
  if (const auto replaced = pexa_bench::ratio(state, g_seconds, "replace_6threads_vs_cp_fsync_6", "cp+fsync+rename/6",
                                              "cp+fsync/6"))
    std::printf("FACT six threads: the flushed copy renamed onto its photo over cp + fsync: %.2fx\n", *replaced);
  if (g_seconds.contains("write/1"))
    for (const int t : {2, 4, 6})
      pexa_bench::ratio(state, g_seconds, "x_" + std::to_string(t) + "threads_vs_1", "write/1", "write/" + std::to_string(t));
}

BENCHMARK(BM_Write)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Exiv2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_CopyFsync)->Args({1, 0})->Args({6, 0})->Args({6, 1})->Args({6, 2})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Digests)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Ratios)->Iterations(1);

}  // namespace
