// The operator's journals and the photo index of a job's scan directory: one decision append to
// a long journal against one to a short journal (each flushed to the disk), and reading a photo
// index of 20,000 scan-shaped rows against `jq -c .` over the same file. Goals: an append to the
// long journal within twice one to the short (an append must not grow with the journal), and our
// read at least as fast as jq's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/ratio.hpp"
#include "platform/file.hpp"
#include "store/scan/decisions.hpp"
#include "store/scan/photo_index.hpp"

namespace {

using namespace pexa_store::scan;
namespace photo = pexa_core::photo;
using Clock = std::chrono::steady_clock;

std::filesystem::path fresh_dir(const char* name) {
  auto dir = *pexa_platform::create_temp_directory(name);
  return dir;
}

Decision press(int i) {
  return Decision{"day1/IMG_" + std::to_string(10000 + i) + ".CR2", SubjectRef::issued(500 + i % 300),
                  {SubjectRef::issued(400 + i % 200)}, std::nullopt, 1714557600250 + i};
}

// Counters: the mean time of one append to a 10-line and to a 100,000-line journal, and their ratio.
void BM_DecisionAppendShortAndLongJournal(benchmark::State& state) {
  const auto short_dir = fresh_dir("pexa-bench-short-");
  const auto long_dir = fresh_dir("pexa-bench-long-");
  std::vector<Decision> lines;
  for (int i = 0; i < 10; ++i) lines.push_back(press(i));
  (void)append_decisions(short_dir, lines);
  lines.clear();
  for (int i = 0; i < 100000; ++i) lines.push_back(press(i));
  (void)append_decisions(long_dir, lines);

  double short_s = 0;
  double long_s = 0;
  std::int64_t n = 0;
  for (auto _ : state) {
    for (int i = 0; i < 50; ++i, ++n) {
      auto t0 = Clock::now();
      (void)append_decision(short_dir, press(i));
      auto t1 = Clock::now();
      (void)append_decision(long_dir, press(i));
      auto t2 = Clock::now();
      short_s += std::chrono::duration<double>(t1 - t0).count();
      long_s += std::chrono::duration<double>(t2 - t1).count();
    }
  }
  state.counters["short_append_ms"] = short_s / static_cast<double>(n) * 1e3;
  state.counters["long_append_ms"] = long_s / static_cast<double>(n) * 1e3;
  state.counters["long_over_short"] = long_s / short_s;
  pexa_bench::goal("decision append to a long journal over one to a short journal", long_s / short_s,
                   pexa_bench::Goal::AtMost, 2, "x");
  std::filesystem::remove_all(short_dir);
  std::filesystem::remove_all(long_dir);
}
BENCHMARK(BM_DecisionAppendShortAndLongJournal)->Iterations(4)->Unit(benchmark::kMillisecond);

// A row as a scan leaves it: a raw file with its content stamp, metadata, a made tile, a code state
// and a header reading.
PhotoRow scan_row(int i) {
  PhotoRow r;
  r.id = "2024-05-01 Oak Hill Primary/Camera " + std::to_string(i % 4) + "/IMG_" + std::to_string(100000 + i) + ".CR2";
  r.size = 28'000'000 + static_cast<std::uint64_t>(i) * 17;
  r.mtime_ms = 1714557600250 + i * 1500;
  std::array<std::uint8_t, 32> digest{};
  for (int b = 0; b < 32; ++b) digest[b] = static_cast<std::uint8_t>((i * 31 + b * 7) & 0xff);
  r.stamp = photo::FileStamp::content(digest);
  r.container = Container::Tiff;
  r.meta = PhotoMeta{"Canon EOS R5", "0123456789" + std::to_string(i % 4), 1714557600250 + i * 1500, true, 1, 8192,
                     5464};
  r.thumb = ThumbState::Made{photo::ThumbFrom::Header};
  r.code = i % 50 == 0 ? CodeState{CodeState::Decoded{1714557601000 + i, "0042", photo::Rung::Native}}
                       : CodeState{CodeState::NotACandidate{}};
  r.tag = TagState::Subjects{{1000 + i % 700}, photo::Against{0x1234567890abcdefULL, 0x0fedcba987654321ULL, std::nullopt, std::nullopt}};
  r.read_by = 2;
  return r;
}

// Counters: the file's size, the read's time, jq's time over the same file and their ratio.
void BM_ReadPhotos20000Rows(benchmark::State& state) {
  const auto dir = fresh_dir("pexa-bench-photos-");
  PhotoIndex rows;
  for (int i = 0; i < 20000; ++i) {
    PhotoRow r = scan_row(i);
    rows.emplace(r.id, std::move(r));
  }
  (void)write_photos(dir, rows);
  const auto file = dir / std::string(kPhotosFile);
  double read_s = 0;
  std::int64_t n = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // Read and parsed each time, as a first reading does: read_photos serves an unchanged index
    // from what it kept.
    auto bytes = pexa_platform::read_file(file);
    const bool read = bytes.ok();
    auto index = parse_photos(read ? *bytes : std::string());
    read_s += std::chrono::duration<double>(Clock::now() - t0).count();
    ++n;
    if (!read || !index || index->size() != 20000) state.SkipWithError("the index did not read");
  }
  const std::string jq = "jq -c . '" + file.string() + "' > /dev/null";
  auto t0 = Clock::now();
  const int jq_status = std::system(jq.c_str());
  const double jq_s = std::chrono::duration<double>(Clock::now() - t0).count();
  state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
  state.counters["read_ms"] = read_s / static_cast<double>(n) * 1e3;
  if (jq_status == 0) {
    state.counters["jq_ms"] = jq_s * 1e3;
    state.counters["jq_over_read"] = jq_s / (read_s / static_cast<double>(n));
  }
  pexa_bench::goal("photo index of 20,000 rows, jq -c . over our read (mean of 5)",
                   jq_status == 0 ? jq_s / (read_s / static_cast<double>(n)) : 0, pexa_bench::Goal::AtLeast, 1, "x", 1);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReadPhotos20000Rows)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
