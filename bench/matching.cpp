// The photo matcher on a day's shoot: photos from 10 camera bodies against the taps of 6 phones.
// Arg = number of photos; the taps scale with them (5,000 taps for 20,000 photos). The goal: the
// 20,000 photos matched within 75 ms (BM_Figures).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio.hpp"
#include "core/event_log.hpp"
#include "core/matching.hpp"
#include "core/tap_index.hpp"

namespace {

using namespace pexa_core;
using matching::BodyCalibration;
using matching::CodeReading;
using matching::Frame;
using matching::OffsetSpan;
using matching::Tagged;

constexpr int kPhones = 6;
constexpr int kBodies = 10;

struct Shoot {
  event::TapIndex index;
  std::vector<BodyCalibration> bodies;
  std::vector<std::string> calibration_photos;
  std::vector<Frame> frames;
  std::vector<event::Finding> findings;
  std::vector<CodeReading> codes;
};

Shoot make_shoot(std::int64_t photos) {
  std::mt19937_64 rng(20240611);
  auto in = [&](std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(hi - lo + 1));
  };
  Shoot s;
  s.index.job_id = 1;
  const std::int64_t taps = photos / 4;

  // Each phone's taps, 4 to 20 s apart; a subject per tap, now and then a group.
  std::vector<std::vector<std::int64_t>> walls(kPhones);
  std::int64_t subject = 1000;
  for (int p = 0; p < kPhones; ++p) {
    const std::string device = "phone-" + std::to_string(p);
    std::int64_t t = 1'700'000'000'000 + in(0, 10'000);
    const std::int64_t m = taps / kPhones + (p < taps % kPhones ? 1 : 0);
    for (std::int64_t i = 0; i < m; ++i) {
      t += in(4'000, 20'000);
      event::IndexedTap tap;
      tap.device = device;
      tap.boot_id = "boot";
      tap.id = event::EventId{device, static_cast<std::uint64_t>(i + 1)};
      tap.wall_ms = t;
      if (in(1, 100) <= 3) {
        tap.subject = event::TapSubject::Group{in(1000, 2000), "Class"};
      } else {
        tap.subject = event::TapSubject::Named{event::SubjectSet::from({event::SubjectRef::issued(++subject)}).value()};
      }
      s.index.taps.push_back(std::move(tap));
      walls[p].push_back(t);
    }
    s.findings.push_back(event::Finding::SeqGap{1, device, static_cast<std::uint64_t>(m + 5), static_cast<std::uint64_t>(m + 9)});
  }
  std::stable_sort(s.index.taps.begin(), s.index.taps.end(), [](const event::IndexedTap& a, const event::IndexedTap& b) {
    return a.wall_ms != b.wall_ms ? a.wall_ms < b.wall_ms : a.id < b.id;
  });

  // Body b shoots beside phone b % 6, its clock some seconds off; bursts after each tap, some
  // starting before it.
  for (int b = 0; b < kBodies; ++b) {
    const std::string body = "body-" + std::to_string(b);
    const int phone = b % kPhones;
    const std::int64_t offset = in(-30'000, 30'000);
    s.bodies.push_back(BodyCalibration{body, "phone-" + std::to_string(phone), {OffsetSpan{0, offset}}});
    const std::int64_t count = photos / kBodies;
    const auto& w = walls[phone];
    for (std::int64_t i = 0; i < count; ++i) {
      const std::int64_t tap = w[static_cast<std::size_t>(i * static_cast<std::int64_t>(w.size()) / count)];
      const std::int64_t corrected = tap + in(-1'500, 3'500) + (i % 3) * 400;
      std::string photo = body + "/IMG_" + std::to_string(10000 + i) + ".JPG";
      if (in(1, 100) <= 5) s.codes.push_back(CodeReading{photo, Tagged::of({event::SubjectRef::issued(in(1000, 3000))})});
      if (i == 0) s.calibration_photos.push_back(photo);
      s.frames.push_back(Frame{std::move(photo), body, corrected - offset});
    }
  }
  std::sort(s.calibration_photos.begin(), s.calibration_photos.end());
  return s;
}

// The mean seconds of one match, by the number of photos.
std::map<std::int64_t, double> g_seconds;

void BM_MatchFrames(benchmark::State& state) {
  const Shoot s = make_shoot(state.range(0));
  const matching::MatchInput input{s.index, s.bodies, s.calibration_photos, s.frames, s.findings, s.codes};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto out = matching::match_frames(input);
    benchmark::DoNotOptimize(out);
  }
  // Google Benchmark calls this again until its timing settles; the last call's mean stands.
  g_seconds[state.range(0)] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                              static_cast<double>(state.iterations());
  state.counters["photos"] = static_cast<double>(s.frames.size());
  state.counters["taps"] = static_cast<double>(s.index.taps.size());
}
BENCHMARK(BM_MatchFrames)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

// The matcher runs inside the placement pass, which should take at most three times the index
// read of the same photos (bench/placement.cpp: about 25 ms for 20,000 on a busy machine), so
// matching 20,000 photos should take under 75 ms.
void BM_Figures(benchmark::State& state) {
  for (auto _ : state) {
  }
  const auto large = g_seconds.find(20'000);
  if (large == g_seconds.end()) return;
  pexa_bench::goal("matcher over 20,000 photos and 5,000 taps, mean", large->second * 1e3, pexa_bench::Goal::Below, 75,
                   " ms", 1);
  if (const auto small = g_seconds.find(2'000); small != g_seconds.end())
    state.counters["20000_over_2000"] = large->second / small->second;
}
BENCHMARK(BM_Figures)->Iterations(1);

}  // namespace
