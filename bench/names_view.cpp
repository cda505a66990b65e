// The names screen: one view built and its reply written as the command writes it, for a job of
// 500 and 5,000 people (every keystroke of the search asks for one), and one person's log over a
// job log of 5,000 and 50,000 events (one per arrow-key press on the list). Each is run 50 times;
// the worst run is held against its budget (the view 50 ms, the log 10 ms).
//
// Then the names screen as its command reads it at a day's people and at the most a roster
// download reads (5,001 and 19,900): the first view opens the job (its sealed names and this
// machine's journals folder read, the view built and its reply text written as the command
// replies), a search is a later keystroke's view over the names then held. Each is timed ten
// times at each size, the sizes in turn; the mean of each size goes to the growth table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/growth.hpp"
#include "bench/ratio.hpp"
#include "desktop/command.hpp"
#include "platform/file.hpp"
#include "scan/names/read.hpp"
#include "scan/names/view.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/tests/test_keys.hpp"

namespace {

namespace dto = pexa_scan::names::dto;
namespace subjects = pexa_scan::names;
using pexa_core::event::LogEvent;
using pexa_core::event::LogEventKind;
using pexa_core::event::SubjectRef;

constexpr std::int64_t kJob = 4711;
constexpr double kViewBudgetMs = 50;
constexpr double kLogBudgetMs = 10;

// Schools of 25 classes of people with taps and now and then a mark.
subjects::Opened job_of(std::size_t people) {
  std::mt19937_64 rng(20240601);
  subjects::Opened o;
  o.job = kJob;
  o.journals.state = subjects::JournalsRead::State::Read;
  pexa_core::roster::GroupDimension schools{std::nullopt, "Institution", {}};
  pexa_core::roster::GroupDimension classes{std::nullopt, "Group", {}};
  static const char* given[] = {"Ann", "Bo", "Cem", "Dana", "Eli", "Fay", "Gus", "Hana", "Ida", "Jon"};
  static const char* family[] = {"Lee", "Zed", "Vove", "Okafor", "Nguyen", "Müller", "Rossi", "Kowalski"};
  for (std::size_t i = 0; i < people; ++i) {
    const std::string school = "School " + std::to_string(i / 625);
    const std::string group = std::to_string(1 + (i / 25) % 4) + static_cast<char>('A' + (i / 100) % 6);
    o.listed.emplace_back(pexa_core::roster::Subject{static_cast<std::int64_t>(1000 + i), given[rng() % 10],
                                                     std::string(family[rng() % 8]) + std::to_string(i % 97),
                                                     {{"Institution", school}, {"Group", group}}});
    if (schools.values.empty() || schools.values.back() != school) schools.values.push_back(school);
    if (rng() % 3) o.taps[SubjectRef::issued(1000 + i)] = {static_cast<std::uint32_t>(1 + rng() % 4), 1'717'000'000'000};
    if (rng() % 20 == 0) o.flags[SubjectRef::issued(1000 + i)] = {pexa_core::event::FlagKind::NeedsReview};
  }
  for (char c = 'A'; c < 'G'; ++c)
    for (int n = 1; n <= 4; ++n) classes.values.push_back(std::to_string(n) + c);
  std::sort(classes.values.begin(), classes.values.end());
  o.dimensions = {schools, classes};
  return o;
}

void ViewBuiltAndWritten(benchmark::State& state) {
  const subjects::Opened names = job_of(static_cast<std::size_t>(state.range(0)));
  const subjects::Asked asked{"ann l", {{"Institution", "School 1"}}, dto::SubjectOrderDto::FamilyName, "Group"};
  double worst = 0, worst_cpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = pexa_bench::thread_seconds();
    auto text = pexa_desktop::reply_text(subjects::build_view(names, asked));
    benchmark::DoNotOptimize(text);
    worst_cpu = std::max(worst_cpu, (pexa_bench::thread_seconds() - cpu) * 1e3);
    worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["budget_ms"] = kViewBudgetMs;
  state.counters["worst_ms"] = worst;
  state.counters["worst_cpu_ms"] = worst_cpu;
  pexa_bench::goal("names view, " + pexa_bench::grouped(state.range(0)) + " people, worst of " + std::to_string(state.iterations()), worst,
                   pexa_bench::Goal::Below, kViewBudgetMs, " ms", 1);
}
BENCHMARK(ViewBuiltAndWritten)->Arg(500)->Arg(5000)->Iterations(50)->Unit(benchmark::kMillisecond);

// Twelve phones tapping the job's people one after another.
void OnePersonsLog(benchmark::State& state) {
  subjects::Opened names = job_of(2000);
  names.device_id = "desk";
  names.me = subjects::OperatorIdentity{"person-1", "Pat"};
  std::mt19937_64 rng(7);
  pexa_core::event::MergedLog log;
  const auto total = static_cast<std::uint64_t>(state.range(0));
  for (std::uint64_t i = 0; i < total; ++i) {
    LogEvent e;
    e.job_id = kJob;
    e.device_id = "cam-" + std::to_string(i % 12);
    e.seq = 1 + i / 12;
    e.wall_ms = 1'717'000'000'000 + static_cast<std::int64_t>(i) * 500;
    e.actor_id = "person-" + std::to_string(i % 5);
    e.kind = LogEventKind::Tap{
        pexa_core::event::SubjectSet::from({SubjectRef::issued(1000 + static_cast<std::int64_t>(rng() % 2000))}).value()};
    log.events.push_back(std::move(e));
  }
  names.log = std::make_shared<const subjects::HeldLog>(std::move(log), kJob);
  double worst = 0, worst_cpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = pexa_bench::thread_seconds();
    auto entries = subjects::timeline_of(names, "subject:1500", dto::SubjectOrderDto::GivenName, 1'717'000'000'000);
    benchmark::DoNotOptimize(entries);
    worst_cpu = std::max(worst_cpu, (pexa_bench::thread_seconds() - cpu) * 1e3);
    worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["budget_ms"] = kLogBudgetMs;
  state.counters["worst_ms"] = worst;
  state.counters["worst_cpu_ms"] = worst_cpu;
  pexa_bench::goal("one person's log over " + pexa_bench::grouped(state.range(0)) + " events, worst of " + std::to_string(state.iterations()),
                   worst, pexa_bench::Goal::Below, kLogBudgetMs, " ms", 2);
}
BENCHMARK(OnePersonsLog)->Arg(5000)->Arg(50000)->Iterations(50)->Unit(benchmark::kMillisecond);

// A keystroke's view over names held in memory at a day's people and a season's, as the command
// builds and writes it for the search field (no narrowing, no grouping): medians and quartiles of
// many runs, the sizes in turn.
void KeystrokeView(benchmark::State& state) {
  const subjects::Opened day = job_of(5'001), season = job_of(19'900);
  const subjects::Asked asked{"ann l", {}, dto::SubjectOrderDto::GivenName, std::nullopt};
  std::vector<double> ms[2];
  for (auto _ : state) {
    for (int run = 0; run < 40; ++run) {
      for (int s = 0; s < 2; ++s) {
        const auto start = std::chrono::steady_clock::now();
        auto text = pexa_desktop::reply_text(subjects::build_view(s == 0 ? day : season, asked));
        benchmark::DoNotOptimize(text);
        ms[s].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
    }
  }
  for (int s = 0; s < 2; ++s) {
    std::sort(ms[s].begin(), ms[s].end());
    const std::string size = s == 0 ? "5001" : "19900";
    state.counters[size + "_median_ms"] = ms[s][ms[s].size() / 2];
    state.counters[size + "_q1_ms"] = ms[s][ms[s].size() / 4];
    state.counters[size + "_q3_ms"] = ms[s][ms[s].size() * 3 / 4];
  }
}
BENCHMARK(KeystrokeView)->Iterations(1)->Unit(benchmark::kMillisecond);

// The mean seconds of each step by size, and the peak memory at the larger.
std::map<std::string, double> g_seconds;
double g_peak_mb = 0;
constexpr int kOpenRuns = 10;
constexpr std::size_t kPeople[] = {5'001, 19'900};

// One size's job as the command finds it: its names sealed in this machine's roster cache and
// its (empty) journals folder.
struct SealedJob {
  std::filesystem::path root;
  std::filesystem::path roster;
  subjects::JournalsPlace journals;
  ~SealedJob() { std::filesystem::remove_all(root); }
};

std::unique_ptr<SealedJob> sealed_job(std::size_t people, const pexa_store::RosterKey& key) {
  const subjects::Opened made = job_of(people);
  const auto root = pexa_platform::create_temp_directory("pexa-bench-names-").value();
  // Made in place: a temporary's end would remove the folder.
  auto job = std::make_unique<SealedJob>(root, pexa_store::roster_cache_path(root / "anna", kJob),
                                         subjects::JournalsPlace{root / "journals" / "desk" / std::to_string(kJob), "desk"});
  std::filesystem::create_directories(job->roster.parent_path());
  pexa_store::CachedRoster cached;
  cached.account = "anna";
  cached.job = kJob;
  cached.pulled_at_ms = 1'717'000'000'000;
  cached.roster.dimensions = made.dimensions;
  for (const auto& l : made.listed) cached.roster.subjects.push_back(std::get<pexa_core::roster::Subject>(l.arm));
  if (!pexa_store::write_roster_cache(job->roster, cached, key, pexa_store::testing::test_nonce(0x42))) return nullptr;
  // The command reads the journals of this machine's folder for the job too; here there are none.
  std::filesystem::create_directories(job->journals.dir);
  return job;
}

// Each run opens and searches the day's job and then the season's, so that both sizes of a step
// meet the same moment of the machine (timing all of one size's runs before the other's let a
// busier minute fall between them and move the ratio).
void NamesOpenedAndSearched(benchmark::State& state) {
  const auto key = pexa_store::testing::test_key(0x41);
  std::map<std::size_t, std::unique_ptr<SealedJob>> jobs;
  for (const auto people : kPeople)
    if (!(jobs[people] = sealed_job(people, key))) return state.SkipWithError("the names could not be sealed");
  const subjects::Asked everyone{"", {}, dto::SubjectOrderDto::FamilyName, "Group"};
  const subjects::Asked search{"ann l", {}, dto::SubjectOrderDto::FamilyName, "Group"};
  std::map<std::string, double> total;
  for (auto _ : state) {
    for (int run = 0; run < kOpenRuns; ++run) {
      for (const auto people : kPeople) {
        const SealedJob& job = *jobs[people];
        const std::string size = std::to_string(people);
        pexa_bench::restart_peak();
        auto start = std::chrono::steady_clock::now();
        auto opened = subjects::read_job_tally(job.roster, "anna", key, kJob, job.journals, std::nullopt);
        if (!opened) return state.SkipWithError("the names did not open");
        auto text = pexa_desktop::reply_text(subjects::build_view(*opened, everyone));
        if (!text) return state.SkipWithError("the view was not written");
        benchmark::DoNotOptimize(*text);
        total["open/" + size] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        text = pexa_desktop::reply_text(subjects::build_view(*opened, search));
        if (!text) return state.SkipWithError("the view was not written");
        benchmark::DoNotOptimize(*text);
        total["search/" + size] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (people == kPeople[1]) g_peak_mb = std::max(g_peak_mb, pexa_bench::peak_mb());
      }
    }
  }
  for (const auto& [name, seconds] : total) {
    g_seconds[name] = seconds / kOpenRuns / static_cast<double>(state.iterations());
    state.counters[name + "_ms"] = g_seconds[name] * 1e3;
  }
}
BENCHMARK(NamesOpenedAndSearched)->Iterations(1)->Unit(benchmark::kMillisecond);

void NamesGrowth(benchmark::State& state) {
  for (auto _ : state) {
  }
  for (const auto& [step, name] : {std::pair{"names view: the job opened", "open"}, std::pair{"names view: a search", "search"}})
    if (g_seconds.contains(std::string(name) + "/5001") && g_seconds.contains(std::string(name) + "/19900"))
      pexa_bench::growth(step, "5,001 people", g_seconds[std::string(name) + "/5001"], "19,900 people",
                         g_seconds[std::string(name) + "/19900"], g_peak_mb);
}
BENCHMARK(NamesGrowth)->Iterations(1);

}  // namespace
