#pragma once
// The walk-up annex file beside a job's roster cache R: A = R + ".annex", read with a size limit
// and opened, and its standing (does it still hold work the platform or this device has not
// finished?) for the close and the retention walk, which keep a job's files while it does.
// Nothing here writes an annex; only its leftover temporaries are removed.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/event.hpp"
#include "core/result.hpp"
#include "store/caches/cache_files.hpp"
#include "store/walkup/walkup_annex.hpp"

namespace pexa_store {

// An annex is read only up to this many bytes.
inline constexpr std::uint64_t kWalkUpAnnexLimit = 1'048'576;

// Why an annex could not be read and opened.
struct WalkUpAnnexKind {};
using AnnexFault = CacheReadFault<WalkUpAnnexKind>;
template <>
std::string AnnexFault::sentence() const;

// What an annex beside a job still holds.
struct AnnexStanding {
  // No annex, or nothing outstanding in it, and no leftover temporary.
  struct Clear { friend bool operator==(const Clear&, const Clear&) = default; };
  // Rows the platform has not answered, and created rows this device has not retired; one is not 0.
  struct Outstanding {
    std::uint32_t unanswered = 0;
    std::uint32_t unretired = 0;
    friend bool operator==(const Outstanding&, const Outstanding&) = default;
  };
  // Nothing outstanding in the annex as read, but a temporary of it stands (or may stand).
  struct InterruptedWrite { friend bool operator==(const InterruptedWrite&, const InterruptedWrite&) = default; };
  // The annex is there and could not be read or opened.
  struct Fault {
    AnnexFault fault;
    friend bool operator==(const Fault&, const Fault&) = default;
  };
  std::variant<Clear, Outstanding, InterruptedWrite, Fault> arm;
  friend bool operator==(const AnnexStanding&, const AnnexStanding&) = default;
};

// R + ".annex".
std::filesystem::path walkup_annex_path(const std::filesystem::path& roster_path);

// The file's bytes, or Missing, Unreadable or Damaged (over the limit).
pexa_core::Result<std::string, AnnexFault> read_walkup_annex_bytes(const std::filesystem::path& annex_path);

// Reads and opens the annex beside R for the account and job asked for.
pexa_core::Result<WalkUpAnnex, AnnexFault> read_walkup_annex_at(const std::filesystem::path& roster_path,
                                                                const RosterKey& key, std::string_view account,
                                                                std::int64_t job);

// The annex's standing beside R, for the job R's file name names. `retired`: the walk-up
// references this device's own journal has retired.
AnnexStanding read_walkup_annex(const std::filesystem::path& roster_path, const RosterKey& key,
                                std::string_view account,
                                const std::set<pexa_core::event::ProvisionalRef>& retired);
// The same, asking only after the temporaries `standing` does not rule out.
AnnexStanding read_walkup_annex(const std::filesystem::path& roster_path, const RosterKey& key,
                                std::string_view account,
                                const std::set<pexa_core::event::ProvisionalRef>& retired,
                                const StandingNames& standing);

// The 64 temporary names of the annex in order, then the annex itself.
std::vector<std::filesystem::path> annex_temp_names(const std::filesystem::path& roster_path);

// Removes the annex's temporaries, ignoring every failure; the annex itself stays.
void sweep_annex_temporaries(const std::filesystem::path& roster_path);
// The same, removing only the names `standing` does not rule out, and forgetting those gone.
void sweep_annex_temporaries(const std::filesystem::path& roster_path, StandingNames& standing);

}  // namespace pexa_store
