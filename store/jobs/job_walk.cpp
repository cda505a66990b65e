#include "store/jobs/job_walk.hpp"

#include <algorithm>
#include <system_error>

#include "core/overloaded.hpp"
#include "store/caches/cache_files.hpp"
#include "store/caches/jobs_cache.hpp"
#include "store/journal/journal_readers.hpp"
#include "store/peers/peer_holdings.hpp"

namespace pexa_store {

namespace fs = std::filesystem;

namespace {

std::optional<WalkHold> hold_of(const AnnexStanding& standing) {
  return std::visit(pexa_core::Overloaded{
                        [](const AnnexStanding::Clear&) -> std::optional<WalkHold> { return std::nullopt; },
                        [](const AnnexStanding::Outstanding& o) -> std::optional<WalkHold> {
                          return WalkHold{WalkHold::Unanswered{o.unanswered, o.unretired}};
                        },
                        [](const AnnexStanding::InterruptedWrite&) -> std::optional<WalkHold> {
                          return WalkHold{WalkHold::InterruptedAnnexWrite{}};
                        },
                        [](const AnnexStanding::Fault& f) -> std::optional<WalkHold> {
                          return WalkHold{WalkHold::AnnexUnreadable{f.fault}};
                        },
                    },
                    standing.arm);
}

// What one ended job came to under its roster lock.
struct Finished {
  enum class Kind { Erased, Held, NotErased, Reopened } kind = Kind::Erased;
  std::optional<WalkHold> hold;
  std::optional<WalkFailure> failure;
};

// Instants at or before the end of 2019 are taken for a clock that was wrong.
constexpr std::int64_t kLastUntrustedMs = 1'577'836'799'999;

// A job still holding names with no roster cache that reads and no trusted instant in this
// machine's journal of it: nothing says when it was downloaded, so nothing can keep its names.
// A job whose roster cache reads is never erased for want of an instant: a clock wrong at the
// download would otherwise take an open job's names at the next launch.
bool owed_without_instant(const DeviceJob& job, const fs::path& journal_dir) {
  if (job.state != RosterState::Missing) return false;
  const auto last = journal_summary(journal_dir).last_record_at_ms;
  return !last || *last <= kLastUntrustedMs;
}

// The removals made are left to `flushes`: their folders are flushed once the walk's last job is done.
Finished finish(const fs::path& roster_path, const fs::path& journal_dir, std::string_view account,
                const RosterKey& key, const std::optional<std::int64_t>& pulled_at_ms, bool closed,
                pexa_platform::PendingFlushes& flushes) {
  // An ended job may have been re-opened since the holdings were read: its names must then stay.
  std::error_code ec;
  const auto record = fs::symlink_status(closing_record_path(roster_path), ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return {Finished::Kind::NotErased, std::nullopt,
            WalkFailure{WalkFailure::Faults{{{closing_record_path(roster_path), ec.message()}}}}};
  }
  if (closed && !fs::exists(record)) return {Finished::Kind::Reopened, std::nullopt, std::nullopt};

  const auto preamble = roster_preamble_of(read_roster_cache_head(roster_path));
  const std::optional<std::int64_t> now = preamble ? std::optional(preamble->pulled_at_ms) : std::nullopt;
  if (now != pulled_at_ms) return {Finished::Kind::NotErased, std::nullopt, WalkFailure{WalkFailure::RosterChanged{}}};

  // Under the roster lock: one listing says which temporaries there are to sweep and erase.
  StandingNames names(roster_path);
  sweep_annex_temporaries(roster_path, names);
  if (auto hold = hold_of(read_walkup_annex(roster_path, key, account, read_bound_walk_ups(journal_dir), names))) {
    return {Finished::Kind::Held, std::move(hold), std::nullopt};
  }
  if (auto advanced = advance_erase_counter(roster_path); !advanced) {
    return {Finished::Kind::NotErased, std::nullopt,
            WalkFailure{WalkFailure::Faults{{{with_suffix(roster_path, ".generation"), std::move(advanced).error()}}}}};
  }
  auto erased = erase_sealed_files(roster_path, names);
  flushes.add(roster_path.parent_path());
  if (!erased.faults.empty()) {
    return {Finished::Kind::NotErased, std::nullopt, WalkFailure{WalkFailure::Faults{std::move(erased.faults)}}};
  }
  (void)remove_peers_store(journal_dir, &flushes);
  return {};
}

// One job's entry in the jobs cache as a read found it: whether a document read, and the job's
// record in it.
struct CacheEntry {
  bool read = false;
  std::optional<pexa_core::domain::Job> job;
  friend bool operator==(const CacheEntry&, const CacheEntry&) = default;
};

class CacheEntries {
 public:
  explicit CacheEntries(fs::path path) : path_(std::move(path)) {
    if (!path_.empty()) first_ = read_jobs_cache(path_);
  }
  // The job's entry now, against the one the walk began with; true when nothing is consulted.
  bool unchanged(std::int64_t job) const {
    if (path_.empty()) return true;
    return entry(first_, job) == entry(read_jobs_cache(path_), job);
  }

 private:
  static CacheEntry entry(const JobsCacheRead& read, std::int64_t job) {
    CacheEntry e;
    if (!read.document) return e;
    e.read = true;
    for (const auto& j : read.document->jobs)
      if (j.id == job) e.job = j;
    return e;
  }
  fs::path path_;
  JobsCacheRead first_;
};

}  // namespace

JobWalk walk_account(const fs::path& rosters, std::string_view account, const RosterKey& key,
                     const fs::path& journals, const HoldCheck& hold_check, const fs::path& jobs_cache) {
  JobWalk walk;
  const CacheEntries entries(jobs_cache);
  // The rosters folder alone names the jobs to walk; no journal is summarised for it.
  auto scan = scan_device(rosters);
  if (scan.fault) {
    walk.fault = std::move(scan.fault);
    return walk;
  }
  pexa_platform::PendingFlushes flushes;
  for (const DeviceJob& job : scan.jobs) {
    if (!job.holds_files) continue;
    const bool closed = job.state == RosterState::Closed;
    if (!closed && !owed_without_instant(job, job_journal_dir(journals, job.job))) continue;
    if (hold_check && hold_check(job.job)) {
      walk.busy.push_back(job.job);
      continue;
    }
    const fs::path roster_path = roster_cache_path(rosters, job.job);
    auto lock = take_roster_lock(roster_path);
    if (!lock) {
      walk.not_erased.emplace_back(job.job, WalkFailure{WalkFailure::LockNotTaken{}});
      continue;
    }
    if (!entries.unchanged(job.job)) {
      walk.not_erased.emplace_back(job.job, WalkFailure{WalkFailure::JobsCacheChanged{}});
      continue;
    }
    auto done =
        finish(roster_path, job_journal_dir(journals, job.job), account, key, job.pulled_at_ms, closed, flushes);
    switch (done.kind) {
      case Finished::Kind::Erased: walk.erased.push_back(job.job); break;
      case Finished::Kind::Held: walk.held.emplace_back(job.job, std::move(*done.hold)); break;
      case Finished::Kind::NotErased: walk.not_erased.emplace_back(job.job, std::move(*done.failure)); break;
      case Finished::Kind::Reopened: break;
    }
  }
  // Until the rosters folder is flushed an erased job's files may come back after a power cut.
  const auto failed = flushes.flush();
  if (failed.empty()) return walk;
  std::vector<std::int64_t> erased;
  for (const std::int64_t job : walk.erased) {
    const fs::path folder = roster_cache_path(rosters, job).parent_path();
    if (const auto f = failed.find(folder); f != failed.end()) {
      // Each goes in at its place, so that the list stays in ascending job id.
      const auto at = std::find_if(walk.not_erased.begin(), walk.not_erased.end(),
                                   [&](const auto& failure) { return failure.first > job; });
      walk.not_erased.emplace(at, job, WalkFailure{WalkFailure::Faults{{{folder, f->second.message()}}}});
    } else {
      erased.push_back(job);
    }
  }
  walk.erased = std::move(erased);
  return walk;
}

}  // namespace pexa_store
