#pragma once
// Which jobs this machine holds, and what of each, from what lies on disk alone: no credential,
// no request, no write and no lock. Jobs are enumerated from one account's rosters folder and
// from nothing else; for each, the closing record and the preambles of its roster cache (and of
// its first leftover temporary) are read, and, for the holdings, the summary of this device's own
// journal of the job and whether the colleagues' journals pulled here hold taps for it.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/holding.hpp"
#include "core/result.hpp"
#include "store/journal/journal_readers.hpp"

namespace pexa_store {

using pexa_core::domain::CloseControl;

inline constexpr std::string_view kClosingRecordMagic = "pexa.roster-closing";
inline constexpr std::uint32_t kClosingRecordVersion = 2;

// Where a job's roster stands.
enum class RosterState : std::uint8_t {
  Unreadable = 0,  // the roster cache or its first leftover temporary could not be read
  Missing = 1,     // no roster preamble reads
  Held = 2,        // the roster cache's preamble reads and no closing record stands
  Closed = 3,      // a closing record stands, whatever it holds
};

// A readable closing record.
struct ClosingRecord {
  std::int64_t closed_at_ms = 0;
  CloseControl act = CloseControl::Done;
  friend bool operator==(const ClosingRecord&, const ClosingRecord&) = default;
};

// One job found in a rosters folder.
struct DeviceJob {
  std::int64_t job = 0;
  RosterState state = RosterState::Missing;
  // A roster cache, roster temporary, annex (or its temporary) or codes cache (or its temporary)
  // was listed: anything but the closing record.
  bool holds_files = false;
  // From the roster cache's preamble.
  std::optional<std::int64_t> pulled_at_ms;
  // The roster cache's pull instant, else that of the first leftover roster temporary.
  std::optional<std::int64_t> pull_seen_ms;
  std::optional<std::uint32_t> subjects;
  // The act of a readable closing record.
  std::optional<CloseControl> closed_by;
  // Meaningful only when `closed_by` is set.
  std::int64_t closed_at_ms = 0;
  friend bool operator==(const DeviceJob&, const DeviceJob&) = default;
};

struct DeviceScan {
  // In ascending job id, each job once; empty when `fault` is set.
  std::vector<DeviceJob> jobs;
  // The system's text when the folder (other than a missing one) or an entry could not be read.
  std::optional<std::string> fault;
};

// Whether the colleagues' journals pulled to this machine hold taps for a job.
enum class ColleagueTaps : std::uint8_t {
  NoTaps = 0,       // none does, and every one of them read
  HoldsTaps = 1,    // at least one does
  WillNotRead = 2,  // none was found to, but the peer store or a part of it will not read
};

struct HeldJob {
  DeviceJob job;
  JournalSummary summary;
  ColleagueTaps colleagues_taps = ColleagueTaps::NoTaps;
};

// The closing record's path beside a job's roster cache R: R + ".closing".
std::filesystem::path closing_record_path(const std::filesystem::path& roster_path);

// The closing record's line: magic, version, instant and act, tab-separated, with a line feed.
std::string closing_record_line(std::int64_t closed_at_ms, CloseControl act);

// Reads a closing record's text: nothing unless its first four tab-separated fields (white space
// at the end dropped) are the magic, version 2, a signed 64-bit instant and "done" or
// "remove-from-device". Anything after the fourth field is not looked at.
std::optional<ClosingRecord> parse_closing_record(std::string_view text);

// The record beside R, or nothing when it is absent, unreadable or does not read.
std::optional<ClosingRecord> read_closing_record(const std::filesystem::path& roster_path);

// What a rosters folder's listing names of one job, by the files' names alone.
struct RosterFiles {
  bool roster = false;
  bool closing = false;
  bool annex = false;  // the annex or its temporary
  bool codes = false;  // the codes cache or its temporary
  // The least-named leftover roster temporary.
  std::optional<std::string> first_temporary;
  // Anything but the closing record.
  bool holds_files() const { return roster || first_temporary || annex || codes; }
};

struct RosterListing {
  // Every job with a file of its own, by job id; empty when `fault` is set.
  std::map<std::int64_t, RosterFiles> jobs;
  // The system's text when the folder (other than a missing one) or an entry could not be read.
  std::optional<std::string> fault;
};

// The rosters folder's files, classified by job; a missing folder lists nothing. Names that are
// not UTF-8 or not a job's file are passed over. Reads no file.
RosterListing list_roster_files(const std::filesystem::path& rosters);

// Every job with a file of its own in the rosters folder.
DeviceScan scan_device(const std::filesystem::path& rosters);

// The colleague reading of one job's journal directory; never fails.
ColleagueTaps scan_peers_dir(const std::filesystem::path& journal_dir);

// The jobs of `scan_device`, each with its own-journal summary and colleague reading; the
// journal directory of job J is `journals` joined with J in decimal. Fails only as the scan does.
pexa_core::Result<std::vector<HeldJob>, std::string> job_holdings(const std::filesystem::path& rosters,
                                                                  const std::filesystem::path& journals);

// A job's journal directory in a journals folder.
std::filesystem::path job_journal_dir(const std::filesystem::path& journals, std::int64_t job);

}  // namespace pexa_store
