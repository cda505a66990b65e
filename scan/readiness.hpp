#pragma once
// Code readiness: the one rule that weighs what a photo's header code reading was made against
// with the names and codes this machine holds now, and the counts and lists built on it. Pure
// functions over borrowed rows; rows whose capture facts did not read are never weighed.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/code_index.hpp"
#include "core/event.hpp"
#include "store/scan/photo_index.hpp"

namespace pexa_scan {

using pexa_store::scan::PhotoIndex;
using pexa_store::scan::PhotoRow;

// The job's names and codes as held now, with the reader's flags.
struct RosterState {
  struct Held {
    std::optional<std::int64_t> codes_at_ms;
    std::optional<std::int64_t> roster_at_ms;
    std::uint64_t codes = 0;
    std::uint64_t roster = 0;
    std::set<std::int64_t> roster_subjects;
    std::set<std::int64_t> coded_subjects;
    friend bool operator==(const Held&, const Held&) = default;
  };
  std::optional<Held> held;     // absent where no names and codes of the job can be opened here
  bool key_unreachable = false;  // they are here, but not their key
  bool re_reading_owed = false;  // a re-reading of the job's headers is owed or running
  friend bool operator==(const RosterState&, const RosterState&) = default;
};

// The names and codes of an opened table as the readiness rule weighs them.
RosterState::Held held_of(const pexa_core::CodeIndex& table);

// The class of a row's reading.
enum class CodeStateClass : std::uint8_t {
  Checking = 0,
  Stale = 1,
  NoLongerMatches = 2,
  NotRead = 3,
  Untagged = 4,
  Unreadable = 5,
  NotOnThisMachine = 6,
  NoKey = 8,
  Current = 9,
};

// The four counts of a job, each stopping at the largest 32-bit value.
struct CodeReadiness {
  std::uint32_t not_read = 0;
  std::uint32_t unresolved = 0;
  std::uint32_t stale = 0;
  std::uint32_t unreadable = 0;
  // A move and a commit are refused while one of the first three is not zero.
  bool blocks() const { return not_read || unresolved || stale; }
  friend bool operator==(const CodeReadiness&, const CodeReadiness&) = default;
};

using SubjectRefs = std::vector<pexa_core::event::SubjectRef>;

// Whether a reading was made against the names and codes held now.
bool reading_current(const pexa_core::photo::Against& a, const RosterState::Held& h);

CodeStateClass code_state_class(const PhotoRow& row, const RosterState& roster);

// The readable rows of a row map, in photo id order.
std::vector<const PhotoRow*> readiness_rows(const PhotoIndex& rows);

// The readiness of the codes over some rows, of which those whose metadata reads are counted.
CodeReadiness code_readiness(const std::vector<const PhotoRow*>& shown, const RosterState& roster);

// The sorted ids of the readable rows of class `c`.
std::set<std::string> readiness_of(const PhotoIndex& rows, const RosterState& roster, CodeStateClass c);
// The same over rows `readiness_rows` answered.
std::set<std::string> readiness_of(const std::vector<const PhotoRow*>& readable, const RosterState& roster,
                                   CodeStateClass c);

// Every readable, tagged row as the matcher takes its reading: the issued subjects its code names
// where the reading is current or being re-read, nothing otherwise; in photo id order.
std::vector<std::pair<std::string, std::optional<SubjectRefs>>> readiness_by_row(const PhotoIndex& rows,
                                                                                  const RosterState& roster);
// The same over rows `readiness_rows` answered.
std::vector<std::pair<std::string, std::optional<SubjectRefs>>> readiness_by_row(
    const std::vector<const PhotoRow*>& readable, const RosterState& roster);

// `readiness_by_row` and the ids of the rows being re-read (`readiness_of` for Checking), in one walk.
struct MatcherReadings {
  std::vector<std::pair<std::string, std::optional<SubjectRefs>>> by_row;
  std::set<std::string> checking;
};
MatcherReadings matcher_readings(const std::vector<const PhotoRow*>& readable, const RosterState& roster);

// How many of `photos` carry no usable reading.
std::uint32_t readiness_by_job(const PhotoIndex& rows, const RosterState& roster, const std::set<std::string>& photos);

// Adds one, stopping at the largest 32-bit value.
inline void bump(std::uint32_t& n) {
  if (n != UINT32_MAX) ++n;
}

}  // namespace pexa_scan
