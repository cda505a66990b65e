// The job list is searched on every keystroke over everything held; a download walks every page
// of a job's people and codes and seals them. Sizes: a busy studio's two statuses at the page
// ceiling (39,800 jobs), and a job at the ceiling against one a tenth of it. Goals: the worst of 200
// searches under 16 ms (a frame); the download of 19,900 people under 3 s, and at most 15 times
// the one of 1,990 (it grows with the people, not faster). And the job list at a quarter of the
// held jobs and at all of them (9,950 and 39,800): the pages settled into the list, and a search
// of two words, each the median of 101, for the growth table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/growth.hpp"
#include "bench/ratio.hpp"
#include "jobs/jobs.hpp"
#include "jobs/rosters.hpp"
#include "platform/data_protection.hpp"
#include "platform/random.hpp"
#include "session/commands.hpp"
#include "session/stored.hpp"
#include "tests/standin/platform.hpp"
#include "tests/standin/standin.hpp"
#include "tests/standin/test_ca.hpp"

namespace {

using pexa_core::domain::CalendarDate;
using pexa_core::domain::Job;
namespace jobs = pexa_jobs;
namespace roster = pexa_jobs::roster;

constexpr double kViewBudgetMs = 16;
constexpr double kDownloadRatioBudget = 15;
constexpr double kDownloadBudgetS = 3;

std::vector<Job> make_jobs(std::size_t n) {
  static const char* clients[] = {"Oak School", "Elm Primary", "St. Anne's", "Birch Academy", "Spring Lane",
                                  "Maple High", "Cedar Kids", "River School"};
  static const char* names[] = {"Spring photos", "Autumn portraits", "Class photos", "Leavers", "Sports day", "Graduation"};
  std::vector<Job> out;
  out.reserve(n);
  std::uint32_t seed = 7;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (std::size_t i = 0; i < n; ++i) {
    Job j;
    j.id = static_cast<std::int64_t>(100000 + i);
    j.client_name = std::string(clients[next() % 8]) + " " + std::to_string(next() % 50);
    j.name = std::string(names[next() % 6]) + " " + std::to_string(2020 + next() % 6);
    j.shoot_date = pexa_core::domain::date_from_ymd(2020 + next() % 6, 1 + next() % 12, 1 + next() % 28);
    out.push_back(std::move(j));
  }
  return out;
}

void BM_JobsView(benchmark::State& state) {
  jobs::Listing listing(std::nullopt, std::move(pexa_session::transport::Transport::make("bench")).value().api);
  const auto account = pexa_session::account::AccountHandle::parse("bench");
  (void)listing.settle(account, make_jobs(39'800), account, 1, "", "2024-03-10");
  std::size_t rows = 0;
  double worst = 0, worst_cpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = pexa_bench::thread_seconds();
    auto view = listing.view("oak spr", "2024-03-10");
    worst_cpu = std::max(worst_cpu, (pexa_bench::thread_seconds() - cpu) * 1e3);
    worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    rows = view.rows.size();
    benchmark::DoNotOptimize(view);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["worst_ms"] = worst;
  state.counters["worst_cpu_ms"] = worst_cpu;
  state.counters["budget_ms"] = kViewBudgetMs;
  pexa_bench::goal("job list over 39,800 held jobs, two words, worst of " + std::to_string(state.iterations()), worst,
                   pexa_bench::Goal::Below, kViewBudgetMs, " ms");
}
BENCHMARK(BM_JobsView)->Iterations(200)->Unit(benchmark::kMillisecond);

std::map<std::string, double> g_seconds;
double g_peak_mb = 0;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Each run settles a freshly pulled list (made before the clock starts, moved in as the refresh
// hands its pull over) and then searches it; the growth table takes the median of each.
void BM_JobsGrowth(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto held = make_jobs(n);
  pexa_bench::restart_peak();
  jobs::Listing listing(std::nullopt, std::move(pexa_session::transport::Transport::make("bench")).value().api);
  const auto account = pexa_session::account::AccountHandle::parse("bench");
  std::vector<double> settles, views;
  for (auto _ : state) {
    state.PauseTiming();
    pexa_provider::Reading<std::vector<Job>> pulled = held;
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    auto settled = listing.settle(account, std::move(pulled), account, static_cast<std::int64_t>(settles.size() + 1), "",
                                  "2024-03-10");
    settles.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(settled);
    start = std::chrono::steady_clock::now();
    auto view = listing.view("oak spr", "2024-03-10");
    views.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(view);
  }
  const std::string size = std::to_string(n);
  g_seconds["settle/" + size] = median(settles);
  g_seconds["view/" + size] = median(views);
  state.counters["settle_ms"] = g_seconds["settle/" + size] * 1e3;
  state.counters["view_ms"] = g_seconds["view/" + size] * 1e3;
  if (n > 20'000) {
    g_peak_mb = pexa_bench::peak_mb();
    for (const auto& [step, name] : {std::pair{"job list: the pages settled", "settle"}, std::pair{"job list: a search", "view"}})
      if (g_seconds.contains(std::string(name) + "/9950"))
        pexa_bench::growth(step, "9,950 jobs", g_seconds[std::string(name) + "/9950"], "39,800 jobs", g_seconds[std::string(name) + "/39800"],
                           g_peak_mb);
  }
}
BENCHMARK(BM_JobsGrowth)->Arg(9'950)->Arg(39'800)->Iterations(101)->Unit(benchmark::kMillisecond);

// One download of a job with `n` people and codes from the stand-in, start to seal, in ms.
double download_ms(std::size_t n) {
  pexa_standin::TempDir dir;
  pexa_standin::Standin standin;
  pexa_standin::Platform platform(standin);
  platform.add_user("anna@studio.de", "pw", {42});
  std::vector<pexa_standin::StandinSubject> people;
  std::vector<pexa_standin::StandinCode> codes;
  for (std::size_t i = 0; i < n; ++i) {
    const auto id = static_cast<std::int64_t>(1000 + i);
    people.push_back({id, "Given" + std::to_string(id), "Family" + std::to_string(id), "Class " + std::to_string(i % 30)});
    codes.push_back({50000 + id, id, "CODE" + std::to_string(id), true});
  }
  platform.set_subjects(11, std::move(people));
  platform.set_codes(11, std::move(codes));

  auto transport = std::move(pexa_session::transport::Transport::make("Pexa-Desktop/bench")).value();
  pexa_store::keychain::Keychain kc{[d = dir.path()]() -> std::optional<std::filesystem::path> { return d / "secrets"; },
                                    pexa_platform::in_process_master_key(),
                                    [](std::span<std::uint8_t> out) { return pexa_platform::random_bytes(out).ok(); }};
  pexa_session::signin::SignInSettings settings;
  settings.refresh_lock = dir.path() / "refresh.lock";
  settings.auth = pexa_session::direct::PlatformAuth{platform.token_endpoint(), std::string(pexa_session::direct::kScope)};
  settings.api_base = platform.api_base();
  settings.pair_service = platform.pair_service();
  pexa_session::signin::SigningIn signing(settings, transport.api, pexa_session::signin::keychain_items(kc));
  (void)signing.sign_in("anna@studio.de", "pw", pexa_session::signin::now_ms());
  roster::Rosters rosters(pexa_jobs::data_folders(dir.path() / "app"), transport.api);
  Job job;
  job.id = 11;
  pexa_store::RosterKey key{};
  key.fill(7);
  const roster::JournalsLeg leg = [](const auto&, auto) { return roster::Journals{roster::NotAsked::ThisMachineHasNoKey}; };
  const auto start = std::chrono::steady_clock::now();
  auto outcome = roster::download(rosters, signing, key, job, {}, 1, leg, [](const auto&, auto) {});
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!std::holds_alternative<roster::Downloaded::Kept>(outcome.arm)) std::printf("download of %zu was not kept\n", n);
  return ms;
}

void BM_Download(benchmark::State& state) {
  double small = 0, large = 0;
  for (auto _ : state) {
    small = download_ms(1'990);
    large = download_ms(19'900);
  }
  state.counters["small_ms"] = small;
  state.counters["large_ms"] = large;
  state.counters["ratio"] = large / small;
  pexa_bench::goal("roster download of 19,900 people and codes", large / 1e3, pexa_bench::Goal::Below, kDownloadBudgetS, " s");
  pexa_bench::goal("roster download, 19,900 people over 1,990", large / small, pexa_bench::Goal::Below, kDownloadRatioBudget,
                   "x", 1);
}
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
