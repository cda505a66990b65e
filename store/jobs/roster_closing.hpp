#pragma once
// Ending a job on this machine: the closing record beside the job's roster cache R is written
// before anything is destroyed and stays whatever happens after; then, when nothing outstanding
// stands in the way, the job's sealed files and its colleagues' pulled journals are taken off the
// machine. A close either writes nothing at all, or leaves the record standing with the sealed
// files removed, kept for later (the launch walk comes back for them), or partly removed.
// Re-opening lifts the record. All of it runs under the job's roster lock (R + ".lock").
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/arms.hpp"
#include "core/result.hpp"
#include "store/jobs/job_holdings.hpp"
#include "store/locks.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/walkup/walkup_annex_file.hpp"

namespace pexa_store {

// A file a close or the walk could not handle: its path and the system's (or the reason's) text.
struct FileFault {
  std::filesystem::path path;
  std::string text;
  friend bool operator==(const FileFault&, const FileFault&) = default;
};

struct CloseOutcome : pexa_core::arms::Access<CloseOutcome> {
  // Ended, its sealed files off this machine; removing its peer store was asked.
  struct Removed {
    friend bool operator==(const Removed&, const Removed&) = default;
  };
  // The act asked for is not the one the job calls for now; nothing was written.
  struct Stale {
    CloseControl now = CloseControl::Done;
    friend bool operator==(const Stale&, const Stale&) = default;
  };
  // Ended; something outstanding kept the sealed files, or some of them would not go.
  struct EndedButHolding {
    std::vector<FileFault> faults;
    friend bool operator==(const EndedButHolding&, const EndedButHolding&) = default;
  };
  // The closing record could not be written; nothing was ended or destroyed.
  struct MarkerNotWritten {
    std::string text;
    friend bool operator==(const MarkerNotWritten&, const MarkerNotWritten&) = default;
  };
  // No journal directory was given; nothing was done.
  struct NoJournalDirectory {
    friend bool operator==(const NoJournalDirectory&, const NoJournalDirectory&) = default;
  };
  // The rosters folder could not be made or the roster lock not taken; nothing was done.
  struct LockNotTaken {
    friend bool operator==(const LockNotTaken&, const LockNotTaken&) = default;
  };
  using Arm = std::variant<Removed, Stale, EndedButHolding, MarkerNotWritten, NoJournalDirectory, LockNotTaken>;
  Arm arm;

  CloseOutcome() = default;
  template <pexa_core::arms::ArmValue<CloseOutcome, Arm> A>
  CloseOutcome(A&& a) : arm(std::forward<A>(a)) {}

  friend bool operator==(const CloseOutcome&, const CloseOutcome&) = default;
};

// Ends the job whose roster cache is R. `account` and `key` are those the job's walk-up annex is
// sealed under; `journal_dir` is the job's journal directory (none: nothing is done).
CloseOutcome close_roster(const std::filesystem::path& roster_path, std::string_view account, const RosterKey& key,
                          const std::optional<std::filesystem::path>& journal_dir, CloseControl act,
                          std::int64_t closed_at_ms);

// Re-opens the job: removes R + ".closing" under the roster lock (a missing record counts as
// done); a leftover R + ".closing.marking" stays.
pexa_core::Result<pexa_core::Unit, RosterWriteFault> lift_closing_record(const std::filesystem::path& roster_path);

struct ErasedFiles {
  std::vector<std::filesystem::path> removed;
  std::vector<FileFault> faults;
};

// Removes the job's sealed files in order: R, its 64 temporaries, R + ".refresh-held" and its
// ".marking", the annex's 64 temporaries and the annex, the codes cache's 64 temporaries and the
// codes cache. A missing file is nothing to do; a removal that fails is a fault and the rest go on.
ErasedFiles erase_sealed_files(const std::filesystem::path& roster_path);
// The same, trying only the names `standing` does not rule out, and forgetting those gone.
ErasedFiles erase_sealed_files(const std::filesystem::path& roster_path, StandingNames& standing);

// ---- Shared with the launch walk ----

// The job holds work: the colleague reading holds taps or will not read, or this device's own
// journal holds an event that counts as work.
bool job_holds_work(const std::filesystem::path& journal_dir);

// The sentence a close gives for an annex standing in the way; nothing when it is clear.
std::optional<std::string> annex_hold_text(const AnnexStanding& standing);

// Makes the folder that holds R ("." when R names none) and takes the roster lock, waiting for it.
pexa_platform::Io<FileLock> take_roster_lock(const std::filesystem::path& roster_path);

}  // namespace pexa_store
