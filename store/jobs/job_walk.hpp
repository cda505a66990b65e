#pragma once
// The store's half of the launch retention sweep for one account: every job ended on this machine
// that still holds sealed files, and every job holding sealed files without a roster cache that
// reads and without an instant after 2019 in this machine's journal of it (its download cannot be
// dated), has what a close would have done after its record finished now,
// under the job's roster lock (annex checked, erase counter moved on, sealed files erased, the
// colleagues' peer store asked to go). The folders those removals changed are flushed once each
// after the last job; a job is answered erased only once its rosters folder was. The walk never
// ends a job and never writes a closing record.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "store/jobs/roster_closing.hpp"

namespace pexa_store {

// Why the walk-up annex keeps a job's files.
struct WalkHold {
  struct Unanswered {
    std::uint32_t unanswered = 0;
    std::uint32_t unretired = 0;
    friend bool operator==(const Unanswered&, const Unanswered&) = default;
  };
  struct InterruptedAnnexWrite {
    friend bool operator==(const InterruptedAnnexWrite&, const InterruptedAnnexWrite&) = default;
  };
  struct AnnexUnreadable {
    AnnexFault fault;
    friend bool operator==(const AnnexUnreadable&, const AnnexUnreadable&) = default;
  };
  std::variant<Unanswered, InterruptedAnnexWrite, AnnexUnreadable> arm;
  friend bool operator==(const WalkHold&, const WalkHold&) = default;
};

// Why the walk failed to finish a job.
struct WalkFailure {
  struct LockNotTaken {
    friend bool operator==(const LockNotTaken&, const LockNotTaken&) = default;
  };
  // A download published a roster since the holdings were read.
  struct RosterChanged {
    friend bool operator==(const RosterChanged&, const RosterChanged&) = default;
  };
  struct Faults {
    std::vector<FileFault> faults;
    friend bool operator==(const Faults&, const Faults&) = default;
  };
  // A job list pull rewrote this job's entry in the jobs cache since the walk began.
  struct JobsCacheChanged {
    friend bool operator==(const JobsCacheChanged&, const JobsCacheChanged&) = default;
  };
  std::variant<LockNotTaken, RosterChanged, Faults, JobsCacheChanged> arm;
  friend bool operator==(const WalkFailure&, const WalkFailure&) = default;
};

struct JobWalk {
  // Every list in ascending job id.
  std::vector<std::int64_t> erased;
  std::vector<std::pair<std::int64_t, WalkHold>> held;
  std::vector<std::pair<std::int64_t, WalkFailure>> not_erased;
  // Jobs the caller's hold check kept.
  std::vector<std::int64_t> busy;
  // The fault that stopped the job holdings; every list is empty then.
  std::optional<std::string> fault;
  friend bool operator==(const JobWalk&, const JobWalk&) = default;
};

// Whether something outside the store (an upload) holds the job.
using HoldCheck = std::function<bool(std::int64_t job)>;

// `jobs_cache` is the account's "jobs.json" (none: not consulted); each job's entry in it is read
// when the walk begins and again under the job's lock, and a job whose entry changed keeps its names.
JobWalk walk_account(const std::filesystem::path& rosters, std::string_view account, const RosterKey& key,
                     const std::filesystem::path& journals, const HoldCheck& hold_check,
                     const std::filesystem::path& jobs_cache = {});

}  // namespace pexa_store
