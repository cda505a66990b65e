#pragma once
// The roster cache: one job's pulled roster, sealed at rest ("pexa.roster-cache", version 3),
// and its file "{job}.roster" in a rosters folder with the job's other sealed files beside it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/platform_rules.hpp"
#include "core/result.hpp"
#include "core/roster.hpp"
#include "store/caches/cache_files.hpp"
#include "store/decimal.hpp"
#include "store/caches/sealed.hpp"

namespace pexa_store {

inline constexpr std::string_view kRosterCacheFormat = "pexa.roster-cache";
inline constexpr std::uint32_t kRosterCacheVersion = 3;

// The body's records are the roster model's own records.
using WireGroup = pexa_core::domain::Group;
using WireSubject = pexa_core::roster::Subject;
using WireDimension = pexa_core::roster::GroupDimension;
using WireCapabilities = pexa_core::ProviderCapabilities;
using WireIssue = pexa_core::roster::RosterIssue;

struct WireRoster {
  std::vector<WireSubject> subjects;
  std::vector<WireDimension> dimensions;
  WireCapabilities capabilities;
  std::vector<WireIssue> issues;
  friend bool operator==(const WireRoster&, const WireRoster&) = default;
};

// Copies of the roster's subjects, dimensions, capabilities and issues, in its own order.
WireRoster wire_roster_of(const pexa_core::roster::Roster& roster);

// The body as written: compact, absent values null ("edit_subject" left out when false).
pexa_core::json::Ordered write_wire_roster(const WireRoster& body);
// Reads a body from its object form or its array form (values in written order).
pexa_core::json::Read<WireRoster> read_wire_roster(const pexa_core::json::Value& v);

// What sealing takes and opening gives.
struct CachedRoster {
  std::string account;
  std::int64_t job = 0;
  std::optional<std::int64_t> studio;
  std::int64_t pulled_at_ms = 0;
  pexa_core::roster::Roster roster;
  friend bool operator==(const CachedRoster&, const CachedRoster&) = default;
};

// The preamble's eight members, whatever version it names.
struct RosterPreamble {
  std::string format;
  std::uint32_t version = 0;
  std::string account;
  std::int64_t job = 0;
  std::optional<std::int64_t> studio;
  std::uint32_t subjects = 0;
  std::int64_t pulled_at_ms = 0;
  std::string nonce;
  friend bool operator==(const RosterPreamble&, const RosterPreamble&) = default;
};

// Why a roster cache document would not open.
struct RosterOpenFault {
  envelope::Fault arm;
  std::string sentence() const;
  friend bool operator==(const RosterOpenFault&, const RosterOpenFault&) = default;
};

pexa_core::Result<std::string, SealFault> seal_roster_cache(const RosterKey& key, const Nonce& nonce,
                                                            const CachedRoster& record);
pexa_core::Result<CachedRoster, RosterOpenFault> open_roster_cache(const RosterKey& key, std::string_view account,
                                                                   std::int64_t job, std::string_view document);
// The first line alone, without a key: version 3 refuses unknown members, another version skips
// them. Nothing for anything that is not a roster cache preamble.
std::optional<RosterPreamble> read_roster_preamble(std::string_view document);

// ---- The files ----

inline constexpr std::uint64_t kRosterCacheLimit = 4'194'304;

// Why a roster cache could not be read and opened. Damaged and NotSealed allow erasing the file
// and pulling again; Version is a good file of another build; ZeroKey says nothing of the file.
struct RosterCacheKind {};
using RosterCacheFault = CacheReadFault<RosterCacheKind>;
template <>
std::string RosterCacheFault::sentence() const;

// Why a publication did not happen.
struct RosterWriteFault {
  using Io = write_fault::Io;
  using Seal = write_fault::Seal;
  using WouldNotReopen = write_fault::WouldNotReopen;
  using JobClosed = write_fault::JobClosed;
  std::variant<Io, Seal, WouldNotReopen, JobClosed> arm;

  std::string sentence() const;
  friend bool operator==(const RosterWriteFault&, const RosterWriteFault&) = default;
};

// The rosters folder joined with "{job}.roster".
std::filesystem::path roster_cache_path(const std::filesystem::path& rosters, std::int64_t job);

// The bytes (at most the limit), or Missing, Unreadable or Damaged.
pexa_core::Result<std::string, RosterCacheFault> read_roster_cache_bytes(const std::filesystem::path& path);
// The bytes through the first line feed, with the faults of a whole read: enough for the preamble.
pexa_core::Result<std::string, RosterCacheFault> read_roster_cache_head(const std::filesystem::path& path);

// Reads and opens the roster cache at `roster_path`; takes no lock.
pexa_core::Result<CachedRoster, RosterCacheFault> read_roster_cache(const std::filesystem::path& roster_path,
                                                                    const RosterKey& key, std::string_view account,
                                                                    std::int64_t job);

// The preamble of a successful read; nothing otherwise.
std::optional<RosterPreamble> roster_preamble_of(const pexa_core::Result<std::string, RosterCacheFault>& read);

// Reads and opens a written file: the roster, or the sentence of what went wrong.
pexa_core::Result<CachedRoster, std::string> verify_roster_cache(const std::filesystem::path& path,
                                                                 const RosterKey& key, std::string_view account,
                                                                 std::int64_t job);

// Seals the roster, then under the job's roster lock and never over a closed job publishes it
// through the first free temporary, only once it opens again. Answers the digest of the roster
// as re-opened.
pexa_core::Result<pexa_core::roster::RosterDigest, RosterWriteFault> write_roster_cache(
    const std::filesystem::path& roster_path, const CachedRoster& record, const RosterKey& key, const Nonce& nonce);

// ---- The erase counter: roster_path + ".generation" ----

struct EraseCount {
  enum class State { Absent, Counted, Unreadable };
  State state = State::Absent;
  std::uint64_t count = 0;
  friend bool operator==(const EraseCount&, const EraseCount&) = default;
};

EraseCount read_erase_counter(const std::filesystem::path& roster_path);

// Moves the counter on by one (absent becomes 1) through ".generation.counting", flushed before
// the rename. The text of a failure: the system's, or "the erase counter beside the roster cache
// could not be read" / "... cannot be moved on".
pexa_core::Result<pexa_core::Unit, std::string> advance_erase_counter(const std::filesystem::path& roster_path);

// ---- Names in a rosters folder ----

enum class RosterFileKind { RosterCache, RosterTemporary, ClosingRecord, WalkUpAnnex, CodesCache };

// "12.roster" is (12, roster cache), "12.roster.writing.7" (12, temporary), "+12.roster.codes"
// (12, codes cache); locks, counters, markers and anything else give nothing.
std::optional<std::pair<std::int64_t, RosterFileKind>> job_id_of_roster_file(std::string_view name);

}  // namespace pexa_store
