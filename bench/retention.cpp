// The launch sweep and the "Reading other cameras" count over a busy machine: three accounts of
// 1,000 downloaded jobs each (100 of them ended here, each with a scan directory of previews),
// and 1,000 job folders under this machine's journals and under "Scans" that no account holds
// names for, each journal folder with two colleagues' stores. The sweep must end within 5 s and
// the count within 1 s; the sweep changes what it walks, so each of its runs walks a fresh copy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "bench/ratio.hpp"
#include "desktop/retention.hpp"
#include "jobs/peer_files.hpp"
#include "jobs/retention.hpp"
#include "platform/faults.hpp"
#include "platform/file.hpp"
#include "scan/paths.hpp"
#include "scan/tests/helpers.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/jobs/job_holdings.hpp"
#include "store/peers/peer_append.hpp"
#include "store/peers/tests/peer_fixtures.hpp"
#include "store/tests/test_keys.hpp"

namespace {

namespace fs = std::filesystem;
namespace retention = pexa_jobs::retention;

constexpr int kAccounts = 3;
constexpr int kJobsPerAccount = 1'000;
constexpr int kClosedPerAccount = 100;
constexpr int kOrphans = 1'000;
constexpr int kSubjects = 300;
constexpr double kSweepBudgetMs = 5'000;
constexpr double kCountBudgetMs = 1'000;
constexpr std::int64_t kNow = 1'800'000'000'000;

using pexa_scan::testing::put;

const pexa_store::RosterKey kKey = pexa_store::testing::test_key(1);

struct Machine {
  fs::path root;
  pexa_jobs::DataFolders folders;
  fs::path own;

  explicit Machine(fs::path at) : root(std::move(at)), folders(pexa_jobs::data_folders(root)), own(folders.journals / "own-key") {
    pexa_core::roster::Roster r;
    for (int s = 0; s < kSubjects; ++s)
      r.subjects.push_back({s + 1, "First" + std::to_string(s), "Last" + std::to_string(s), {}});
    for (int a = 0; a < kAccounts; ++a) {
      const std::string account = "account-" + std::to_string(a);
      const fs::path rosters = folders.rosters / account;
      for (int j = 0; j < kJobsPerAccount; ++j) {
        const std::int64_t job = 100'000 + a * kJobsPerAccount + j;
        const fs::path roster = pexa_store::roster_cache_path(rosters, job);
        if (j < kClosedPerAccount) {
          put(roster.string() + ".codes", "sealed codes");
          put(roster.string() + ".closing",
              pexa_store::closing_record_line(kNow - 86'400'000, pexa_core::domain::CloseControl::Done));
          const fs::path scan = folders.scans / account / std::to_string(job);
          put(scan / "thumbs" / "1.jpg", "preview");
          put(scan / "thumbs" / "2.jpg", "preview");
          put(scan / "photos.jsonl", "index");
        } else {
          const auto doc = pexa_store::seal_roster_cache(kKey, pexa_store::testing::test_nonce(0x21),
                                                         pexa_store::CachedRoster{account, job, 42, kNow - 86'400'000, r});
          put(roster, doc.value());
        }
      }
    }
    for (int o = 0; o < kOrphans; ++o) {
      const fs::path job = own / std::to_string(500'000 + o);
      for (const char* device : {"dev-a", "dev-b"}) {
        const std::vector<pexa_store::RelayedBatch> batches{pexa_store::testing::journal_batch(1, device)};
        (void)pexa_store::append_peer_batch(job, device, "k", 1, 0, batches);
      }
      const fs::path scan = folders.scans / "account-0" / std::to_string(600'000 + o);
      put(scan / "thumbs" / "1.jpg", "preview");
      put(scan / "upload.digests.json", "{}");
    }
  }
  ~Machine() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

fs::path fresh_root() { return pexa_platform::create_temp_directory("pexa-bench-retention-").value(); }

void BM_LaunchSweep(benchmark::State& state) {
  const retention::SweepSeams seams = pexa_desktop::retention::sweep_seams();
  double worst = 0;
  retention::Pass pass;
  std::uint64_t flushes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto machine = std::make_unique<Machine>(fresh_root());
    state.ResumeTiming();
    const std::uint64_t flushed_before = pexa_platform::syncs_so_far();
    const auto start = std::chrono::steady_clock::now();
    pass = retention::walk_jobs(machine->folders, machine->own, kKey, kNow, seams);
    worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    flushes = pexa_platform::syncs_so_far() - flushed_before;
    state.PauseTiming();
    machine.reset();
    state.ResumeTiming();
  }
  // The file calls of one more sweep, counted by the fault layer outside the timed runs (counting
  // slows each call).
  std::size_t calls = 0;
  {
    Machine machine(fresh_root());
    pexa_platform::faults::arm({});
    (void)retention::walk_jobs(machine.folders, machine.own, kKey, kNow, seams);
    calls = pexa_platform::faults::disarm().size();
  }
  state.counters["erased"] = pass.erased;
  state.counters["peers_removed"] = pass.peers_removed;
  state.counters["scans_removed"] = pass.scans_removed;
  state.counters["worst_ms"] = worst;
  state.counters["file_calls"] = static_cast<double>(calls);
  state.counters["flushes"] = static_cast<double>(flushes);
  std::printf("sweep over %d jobs (%d ended) and %d orphan journal and scan folders: worst %.0f ms against a budget "
              "of %.0f ms; erased %u, peers removed %u, scans cleared %u; %zu file calls, %llu flushes\n",
              kAccounts * kJobsPerAccount, kAccounts * kClosedPerAccount, kOrphans, worst, kSweepBudgetMs, pass.erased,
              pass.peers_removed, pass.scans_removed, calls, static_cast<unsigned long long>(flushes));
  pexa_bench::goal("launch sweep over 3,000 jobs and 1,000 orphan folders, worst of 3", worst, pexa_bench::Goal::Below,
                   kSweepBudgetMs, " ms", 0);
}
BENCHMARK(BM_LaunchSweep)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PeerFilesCount(benchmark::State& state) {
  Machine machine(fresh_root());
  double worst = 0;
  pexa_jobs::roster::PeerHoldings held;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    held = pexa_jobs::roster::count_holdings(machine.own, pexa_scan::paths::job_number);
    worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(held);
  }
  state.counters["jobs"] = held.counts.jobs;
  state.counters["peers"] = held.counts.peers;
  state.counters["worst_ms"] = worst;
  std::printf("peer files over %u job folders with %u colleagues' stores: worst %.1f ms against a budget of %.0f ms\n",
              held.counts.jobs, held.counts.peers, worst, kCountBudgetMs);
  pexa_bench::goal("other cameras' count over " + pexa_bench::grouped(held.counts.jobs) + " job folders, worst of 5", worst,
                   pexa_bench::Goal::Below, kCountBudgetMs, " ms", 1);
}
BENCHMARK(BM_PeerFilesCount)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
