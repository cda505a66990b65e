// Placing a day's shoot: 20,000 photos of 4 camera bodies against 10 phone journals of 500 taps.
// The matching pass with its photo entries is timed against reading the same photos.jsonl, in the
// same run (the ratio should stay below 3); the whole placement read of the job is reported too.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "core/clock/payload.hpp"
#include "scan/sheet.hpp"
#include "store/scan/photo_index.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pexa_scan;

constexpr std::int64_t kJob = 1;
constexpr int kPhotos = 20'000;
constexpr int kPhones = 10;
constexpr int kTaps = 500;
constexpr int kBodies = 4;
constexpr std::int64_t kStart = 1'773'129'600'000;

struct Shoot {
  fs::path dir;
  PhotoIndex rows;
  DeviceJournals journals;
  RosterState roster;

  Shoot() : dir(fs::temp_directory_path() / ("pexa-bench-placement-" + std::to_string(std::random_device{}()))) {
    std::mt19937_64 rng(20261214);
    std::vector<pexa_core::event::LogEvent> events;
    for (int p = 0; p < kPhones; ++p) {
      const std::string device = "phone-" + std::to_string(p);
      journals.devices.insert(device);
      journals.sessions[pexa_core::clock::session_code(device, kJob)] = device;
      journals.codes.insert(pexa_core::clock::session_code(device, kJob));
      journals.zones[device] = 60;
      std::int64_t t = kStart;
      for (int i = 0; i < kTaps; ++i) {
        t += 10'000 + static_cast<std::int64_t>(rng() % 50'000);
        pexa_core::event::LogEvent e;
        e.job_id = kJob;
        e.device_id = device;
        e.seq = static_cast<std::uint64_t>(i + 1);
        e.wall_ms = t;
        e.wall_offset_minutes = 60;
        e.boot_id = "boot";
        e.kind = pexa_core::event::LogEventKind::Tap{
            pexa_core::event::SubjectSet::from({pexa_core::event::SubjectRef::issued(p * kTaps + i + 1)}).value()};
        events.push_back(std::move(e));
      }
    }
    journals.log.arm = pexa_core::event::build_log(events);
    for (int i = 0; i < kPhotos; ++i) {
      pexa_store::scan::PhotoRow r;
      r.id = "DCIM/" + std::to_string(100 + i % kBodies) + "/IMG_" + std::to_string(10'000 + i) + ".jpg";
      r.size = 8'000'000;
      r.mtime_ms = kStart;
      const std::string body = "body-" + std::to_string(i % kBodies);
      r.meta = pexa_core::photo::PhotoMeta{.model = "Camera", .body = body,
                                           .shot_at_ms = kStart + 3'600'000 + static_cast<std::int64_t>(rng() % 14'400'000)};
      if (i < kBodies) {
        // Each body's first photo is a clock screen of its phone.
        r.meta->shot_at_ms = kStart + 3'600'000;
        r.code = pexa_core::photo::CodeState::Decoded{
            kStart + 2'000, pexa_core::clock::session_code("phone-" + std::to_string(i), kJob),
            pexa_core::photo::Rung::Native};
      }
      r.tag = pexa_core::photo::TagState::Untagged{};
      rows.emplace(r.id, std::move(r));
    }
    fs::create_directories(dir);
    if (!pexa_store::scan::write_photos(dir, rows).ok()) throw std::runtime_error("could not write photos.jsonl");
    roster.held = RosterState::Held{};
  }
  ~Shoot() { fs::remove_all(dir); }
};

Shoot& shoot() {
  static Shoot s;
  return s;
}

std::map<std::string, double> g_seconds;

template <class F>
void timed(benchmark::State& state, const std::string& name, F&& f) {
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    total += s;
  }
  g_seconds[name] = total / static_cast<double>(state.iterations());
  state.counters["photos"] = kPhotos;
}

void BM_ReadPhotos(benchmark::State& state) {
  auto& s = shoot();
  timed(state, "read", [&] { benchmark::DoNotOptimize(pexa_store::scan::read_photos(s.dir)); });
}

void BM_MatchingPass(benchmark::State& state) {
  auto& s = shoot();
  const auto table = PhotoTable::of(s.rows, {});
  timed(state, "pass", [&] {
    const auto placement = placement_inputs(table.all, {}, {}, s.journals);
    benchmark::DoNotOptimize(matching_pass(kJob, table, s.journals, placement, s.roster, {}, {}));
  });
}

void BM_PlacementRead(benchmark::State& state) {
  auto& s = shoot();
  timed(state, "sheet", [&] {
    SheetRequest r{s.journals, s.dir, kJob, s.roster, {}};
    benchmark::DoNotOptimize(photo_sheet_blocking(std::move(r)));
  });
}

void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  state.counters["pass_vs_read"] = g_seconds["pass"] / g_seconds["read"];
  state.counters["whole_read_vs_read"] = g_seconds["sheet"] / g_seconds["read"];
}

BENCHMARK(BM_ReadPhotos)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchingPass)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlacementRead)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratios)->Iterations(1);

}  // namespace
