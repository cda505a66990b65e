#pragma once
// Which files of a job still carry a write of the commit, by the commit ledger, the source
// catalog and the source versions: the committed count (what a put-back reaches) and the carried
// writes (whom each file's write was for). A file is hashed only when its stamp changed since it
// was last stamped; every stamp taken is saved back to "source-versions.json". Blocking; never
// fails: what will not read counts as described beside each.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "embed/ledger.hpp"
#include "scan/catalog.hpp"

namespace pexa_commit {

// The platform's code prefix, which the header check spells codes with.
inline constexpr std::string_view kCodePrefix = "CODE=";

struct CarriedWrite {
  // Whom the write was for; empty: codes taken out; none: the ledger recorded no list.
  std::optional<std::set<std::int64_t>> subjects;
  std::int64_t at_ms = 0;
  friend bool operator==(const CarriedWrite&, const CarriedWrite&) = default;
};
// By file key (see plan.hpp).
using Carried = std::map<std::string, CarriedWrite>;

// How many files may still carry a write of the commit by their latest ledger row: never a
// rebased row; with a catalog only live sources; 0 when the ledger will not read.
std::uint64_t commit_versions(const std::filesystem::path& scan_dir);

// What each file of the bound folder carries now; hidden photos are left out. Empty when the
// ledger will not read.
Carried versions_walk(const std::filesystem::path& scan_dir, const std::filesystem::path& folder,
                      const std::set<std::string>& hidden);

// Both of the above from one reading of the ledger, the catalog and the source versions, and
// whether the ledger read and held no row. A job's ledger only grows, so a reading takes it once.
struct LedgerState {
  std::uint64_t committed = 0;
  Carried carried;
  bool ledger_empty = false;
};
// `catalog`: the job's catalog as the reading read it (null: there is none); `rows`: the ledger's
// rows as the reading read them (embed/ledger.hpp read_indexed).
LedgerState ledger_state(const std::filesystem::path& scan_dir, const pexa_embed::ledger::ReadIndexed& rows,
                         const pexa_scan::sources::Catalog* catalog, const std::filesystem::path& folder,
                         const std::set<std::string>& hidden);

}  // namespace pexa_commit
