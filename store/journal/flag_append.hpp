#pragma once
// A subject flag raised or cleared by this machine's operator, written into this device's journal
// of the job: a clock sample, then the `subject_flag` event, under the journal's lock.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/tally.hpp"
#include "store/journal/journal_readers.hpp"
#include "store/journal/journal_writer.hpp"

namespace pexa_store {

using pexa_core::event::FlagKind;
using pexa_core::event::FlagState;
using pexa_core::event::SubjectRef;

struct FlagAppended {
  EventId id;
  // The job's tally after the append, for the names screen.
  pexa_core::tally::JobTally tally;
};

// Reads the peers' journals (without a lock), opens the own journal, writes the clock sample and
// the flag, and tallies the job. The flag's `after_ms` is the instant of the latest flag of the
// same subject and kind in the merged journals, so that it counts after that one whatever the
// devices' clocks say.
JournalResult<FlagAppended> append_flag(const std::filesystem::path& dir, std::int64_t job_id, std::int64_t studio_id,
                                        const std::string& device_id, const std::string& actor_id, bool skip_flush,
                                        const SubjectRef& subject, FlagKind flag, FlagState state,
                                        const ClockReading& clock, const PeerJournalSource& peers);

// Appends `kind`; a `subject_flag` first gets its `after_ms` from the log of the journal's events
// and `peer_events`. Any other kind is appended unchanged.
JournalResult<EventId> append_subject_flag(OpenJournal& journal, LogEventKind kind,
                                           const std::vector<LogEvent>& peer_events, const ClockReading& clock);

// The job's tally over the journal's events (the new ones included) and `peer_events`.
pexa_core::tally::JobTally tally_after_append(const OpenJournal& journal, const std::vector<LogEvent>& peer_events);

// Who an operator's mark is written as.
struct FlagAuthor {
  std::string device_id;
  std::string actor_id;
  std::int64_t studio = 0;
};

enum class FlagWrite { Saved, Unavailable, NotSaved };

// What a mark's write came to: saved, unavailable (nobody or no time to write it as), or not
// saved with the journal's fault text.
struct FlagWriteOutcome {
  FlagWrite outcome = FlagWrite::NotSaved;
  std::string fault;
};

// One mark raised or cleared by this machine's operator, into the journal under
// `journals`/device/job with the peers' journals read beside it: nothing is written without an
// author or a clock reading. Blocking.
FlagWriteOutcome write_flag(const std::filesystem::path& journals, const SubjectRef& subject,
                            const std::optional<FlagAuthor>& author, std::int64_t job, FlagKind kind, bool raised,
                            const std::function<std::optional<ClockReading>()>& clock);

}  // namespace pexa_store
