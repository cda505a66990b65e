#pragma once
// Reading a job's journals without writing them: this device's own journal (parsed, summarised,
// searched) and the colleagues' journals, merged into the job's event log. No reader takes the
// journal lock; each reads a file in one go.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "core/event_log.hpp"
#include "store/journal/journal_framing.hpp"
#include "store/peers/peer_journals.hpp"

namespace pexa_store {

using pexa_core::event::MergedLog;
using pexa_core::event::ProvisionalRef;

// The own journal file as read.
struct JournalFile {
  enum class Kind {
    Absent,    // it could not be read and does not exist
    Parsed,    // `parsed` holds its parse
    Unusable,  // it exists but could not be read, or parsed to nothing usable
  };
  Kind kind = Kind::Absent;
  ParsedJournal parsed;
};

JournalFile read_journal_file(const std::filesystem::path& journal);

struct JournalSummary {
  // The latest instant among the kept records other than the header.
  std::optional<std::int64_t> last_record_at_ms = std::nullopt;
  // The same, leaving out `subject_bound` events.
  std::optional<std::int64_t> last_non_binding_at_ms = std::nullopt;
  // The highest sequence number given or reserved: the effective ceiling minus one.
  std::uint64_t high_seq = 0;
  std::uint64_t non_binding_events = 0;
  // Kept events of every kind but clock syncs, coverage notes and flags.
  std::uint64_t work_events = 0;
  std::uint64_t record_count = 0;
  // The journal shows a loss: an unreadable ceiling, an unusable or damaged journal, or numbers
  // given that the file no longer holds.
  bool needs_resume = false;
  friend bool operator==(const JournalSummary&, const JournalSummary&) = default;
};

// The summary of the own journal in `dir`. Never fails: problems show as `needs_resume`.
JournalSummary journal_summary(const std::filesystem::path& dir);

// The walk-up references the own journal has already bound (`subject_bound` events).
std::set<ProvisionalRef> read_bound_walk_ups(const std::filesystem::path& dir);

// The event records among a parse's records, in file order.
std::vector<LogEvent> kept_events(const std::vector<Record>& records);

// The events of one peer journal that are that peer's own; damage and findings are passed over.
std::vector<LogEvent> peer_events(const PeerJournal& peer);

// The job's log from the own events (when given) followed by the peers' events, built with the
// binder when given; nothing when no own events were given and every peer journal is empty.
std::optional<MergedLog> merge_journal_events(const std::optional<std::vector<LogEvent>>& own,
                                              const std::vector<PeerJournal>& peers,
                                              const pexa_core::event::OwnBinder* binder = nullptr);

struct JobJournals {
  std::optional<MergedLog> log;
  // At least one listed peer journal holds something.
  bool peers_hold_records = false;
};

// The own journal (checked as an open checks it) and the peers' journals, merged: for the names
// screen.
JournalResult<JobJournals> read_job_journals(const std::filesystem::path& dir, std::int64_t job_id,
                                             const std::string& device_id, const PeerJournalSource& peers);

// The peers' journals merged, the own journal left out: for the scan. With a binder, the own
// journal's `subject_bound` events of the binder's device join them, and the log is built with the
// binder; nothing else of the own journal is read. Nothing when no peer journal holds anything.
JournalResult<std::optional<MergedLog>> read_job_events(const std::filesystem::path& dir,
                                                        const PeerJournalSource& peers,
                                                        const pexa_core::event::OwnBinder* binder = nullptr);

struct PeerActivity {
  // The latest plausible instant among the peers' events.
  std::optional<std::int64_t> latest_at_ms;
  // How many events the peers' journals hold, bindings left out.
  std::uint64_t events = 0;
  friend bool operator==(const PeerActivity&, const PeerActivity&) = default;
};

// Instants before this one (2020-01-01T00:00:00Z) are not plausible; later ones past `now` count as it.
inline constexpr std::int64_t kPlausibleFromMs = 1577836800000;

// How much the peers' journals hold and when they last wrote, for the job walk. A failed listing
// answers no instant and no events.
PeerActivity read_walk_events(const std::filesystem::path& dir, std::int64_t now_ms, const PeerJournalSource& peers);

}  // namespace pexa_store
