// Building a job's merged log, its tap index and one device's tally from twelve devices' journals.
// The goal: ten times the events grow the time at most 1.5 times as fast as the copies alone (BM_Growth).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio.hpp"
#include "core/event_log.hpp"
#include "core/tally.hpp"
#include "core/tap_index.hpp"

namespace {

using namespace pexa_core;
using event::LogEvent;
using event::LogEventKind;
using event::SubjectRef;

constexpr int kDevices = 12;
constexpr std::int64_t kJob = 4711;

// A shoot: each device taps subjects one after another, with now and then a group tap, a
// correction or void of its previous tap, a walk-up and its binding, flags, coverage notes and
// clock syncs; every journal ends with a session end. The journals come concatenated.
std::vector<LogEvent> shoot(std::size_t total) {
  std::mt19937_64 rng(20240601);
  const std::int64_t subjects = std::max<std::int64_t>(50, static_cast<std::int64_t>(total / 20));
  std::vector<std::vector<LogEvent>> journals(kDevices);
  for (int d = 0; d < kDevices; ++d) {
    // Ids in the journal's own forms: a short device id, a person id, a boot id like the kernel's.
    const std::string device = "cam-" + std::to_string(4100 + d * 37);
    const std::string boot = "7F0C2E4A-1B5D-4E8F-9A3C-" + std::to_string(100000000000 + d);
    const std::string actor = "person-" + std::to_string(1180 + d % 5);
    std::vector<LogEvent>& out = journals[d];
    const std::size_t count = total / kDevices;
    std::int64_t wall = 1'717'000'000'000 + d * 137;
    std::uint64_t last_tap = 0;
    for (std::uint64_t seq = 1; seq <= count; ++seq) {
      wall += 2000 + static_cast<std::int64_t>(rng() % 9000);
      LogEvent e{kJob, device, seq, wall, 120, seq * 5000, boot, {}, actor};
      const auto roll = rng() % 100;
      const SubjectRef who = SubjectRef::issued(static_cast<std::int64_t>(rng() % subjects));
      if (seq == count) {
        e.kind = LogEventKind::SessionEnd{seq};
      } else if (roll < 78 || last_tap == 0) {
        std::vector<SubjectRef> refs{who};
        if (roll % 10 == 0) refs.push_back(SubjectRef::issued(static_cast<std::int64_t>(rng() % subjects)));
        if (roll == 1) refs.push_back(SubjectRef::provisional(device, seq));
        e.kind = LogEventKind::Tap{event::SubjectSet::from(std::move(refs)).value()};
        last_tap = seq;
      } else if (roll < 82) {
        e.kind = LogEventKind::GroupTap{who.subject_id().value(), event::DimensionField::from("Class").value()};
      } else if (roll < 86) {
        e.kind = LogEventKind::Correction{event::EventId{device, last_tap}, event::SubjectSet::from({who}).value()};
      } else if (roll < 88) {
        e.kind = LogEventKind::Void{event::EventId{device, last_tap}};
      } else if (roll < 90) {
        e.kind = LogEventKind::SubjectBound{event::ProvisionalRef{device, last_tap}, who.subject_id().value()};
      } else if (roll < 94) {
        e.kind = LogEventKind::SubjectFlag{who, event::FlagKind::NeedsReview,
                                           roll % 2 ? event::FlagState::Raised : event::FlagState::Cleared, std::nullopt};
      } else if (roll < 97) {
        e.kind = LogEventKind::Coverage{who, event::CoverageState::Settled};
      } else {
        e.kind = LogEventKind::ClockSync{static_cast<std::int64_t>(rng() % 400) - 200, wall - 3, wall + 4};
      }
      out.push_back(std::move(e));
    }
  }
  std::shuffle(journals.begin(), journals.end(), rng);
  std::vector<LogEvent> all;
  all.reserve(total);
  for (auto& j : journals) std::move(j.begin(), j.end(), std::back_inserter(all));
  return all;
}

// The mean seconds of one build of the log, index and tally, and of the copies alone, by the
// number of events.
std::map<std::int64_t, double> g_seconds;
std::map<std::int64_t, double> g_copies;

void BM_LogIndexTally(benchmark::State& state) {
  const auto events = shoot(static_cast<std::size_t>(state.range(0)));
  const tally::TallyKey key{events.front().device_id, kJob};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const event::MergedLog log = event::build_log(events);
    const event::TapIndex index = event::tap_index(log.events, kJob);
    const tally::JobTally t = tally::tally(log, key, std::string_view("person-1181"));
    benchmark::DoNotOptimize(index.taps.data());
    benchmark::DoNotOptimize(t.marks.data());
  }
  // Google Benchmark calls this again until its timing settles; the last call's mean stands.
  g_seconds[state.range(0)] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                              static_cast<double>(state.iterations());
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LogIndexTally)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);


// The stages alone, for finding where time goes.
void BM_BuildLog(benchmark::State& state) {
  const auto events = shoot(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const event::MergedLog log = event::build_log(events);
    benchmark::DoNotOptimize(log.events.data());
  }
}
BENCHMARK(BM_BuildLog)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_TapIndex(benchmark::State& state) {
  const auto log = event::build_log(shoot(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    const event::TapIndex index = event::tap_index(log.events, kJob);
    benchmark::DoNotOptimize(index.taps.data());
  }
}
BENCHMARK(BM_TapIndex)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_Tally(benchmark::State& state) {
  const auto log = event::build_log(shoot(static_cast<std::size_t>(state.range(0))));
  const tally::TallyKey key{log.events.front().device_id, kJob};
  for (auto _ : state) {
    const tally::JobTally t = tally::tally(log, key, std::string_view("person-1181"));
    benchmark::DoNotOptimize(t.marks.data());
  }
}
BENCHMARK(BM_Tally)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// What any implementation copies, for comparing the stages with: every event into the log, every
// tap with its device, boot, id and subjects into the index, both dropped again. No sorting and
// no checks; on a given machine its growth from 10k to 100k shows what the memory alone costs.
void BM_CopiesAlone(benchmark::State& state) {
  const auto events = shoot(static_cast<std::size_t>(state.range(0)));
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::vector<LogEvent> log(events.begin(), events.end());
    std::vector<event::IndexedTap> taps;
    taps.reserve(log.size());
    for (const LogEvent& e : log) {
      if (const auto* t = e.kind.get<LogEventKind::Tap>()) {
        taps.push_back(event::IndexedTap::from_event(e, event::TapSubject::Named{t->subjects}));
      }
    }
    benchmark::DoNotOptimize(log.data());
    benchmark::DoNotOptimize(taps.data());
  }
  g_copies[state.range(0)] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                             static_cast<double>(state.iterations());
}
BENCHMARK(BM_CopiesAlone)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Ten times the events cost more than ten times as much on any machine whose caches hold the
// smaller log and not the larger (the copies alone grow 19 to 28 times here), so the growth is
// held against the copies' own: n log n grows 1.2 times faster than the copies from 100,000 to
// 1,000,000, anything quadratic about 8 times.
void BM_Growth(benchmark::State& state) {
  for (auto _ : state) {
  }
  const auto small = g_seconds.find(100'000), large = g_seconds.find(1'000'000);
  const auto copied_small = g_copies.find(100'000), copied_large = g_copies.find(1'000'000);
  if (small == g_seconds.end() || large == g_seconds.end() || copied_small == g_copies.end() ||
      copied_large == g_copies.end())
    return;
  const double growth = large->second / small->second;
  const double copies = copied_large->second / copied_small->second;
  state.counters["growth"] = growth;
  state.counters["copies_growth"] = copies;
  pexa_bench::goal("log, tap index and tally of 1,000,000 events over 100,000, over the copies' own growth",
                   growth / copies, pexa_bench::Goal::AtMost, 1.5, "x", 2);
}
BENCHMARK(BM_Growth)->Iterations(1);

}  // namespace
