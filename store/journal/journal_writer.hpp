#pragma once
// This device's journal of one job, open for appending: the open with its checks and repairs, the
// writing of lines and events, the sequence ceiling, the rewrite of an older framing, and the
// erase of a journal kept under an identity no longer in use.
//
// A job's journal directory holds "journal.jsonl", its lock file journal.jsonl.lock, the
// rewrite's temporary journal.jsonl.writing, and "sequence.high" (the next sequence number to
// give, as decimal digits). "session.open" and "drain.state" are never written here, only erased.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/file.hpp"
#include "store/journal/journal_fault.hpp"
#include "store/journal/journal_framing.hpp"
#include "store/locks.hpp"

namespace pexa_store {

using pexa_platform::ClockReading;

inline constexpr std::string_view kJournalFile = "journal.jsonl";
inline constexpr std::string_view kSequenceFile = "sequence.high";
inline constexpr std::string_view kSessionOpenFile = "session.open";
inline constexpr std::string_view kDrainStateFile = "drain.state";

// What "sequence.high" holds.
struct SequenceCeiling {
  enum class Kind { Value, Absent, Unreadable };
  Kind kind = Kind::Absent;
  std::uint64_t value = 0;  // Value only
  friend bool operator==(const SequenceCeiling&, const SequenceCeiling&) = default;
};

// Absent when the file does not exist; Unreadable when its text, trimmed of white space, is not a
// decimal unsigned 64-bit number (an optional leading "+" allowed); `Io` on any other failure,
// text that is not UTF-8 included.
JournalResult<SequenceCeiling> read_sequence_ceiling(const std::filesystem::path& path);

// Replaces the ceiling file with the value's decimal digits (no line end) through a temporary
// sibling; flushed unless `skip_flush`.
JournalResult<pexa_core::Unit> write_sequence_ceiling(const std::filesystem::path& path, std::uint64_t value,
                                                      bool skip_flush);

// The journal open for appending, holding its single-writer lock until dropped. Owned by one
// caller at a time; not shared between threads.
struct OpenJournal {
  std::filesystem::path dir;
  // The header in the file, or the one this open wrote.
  Header header;
  // The actor every event appended through this value carries.
  std::string actor_id;
  // The kept event records in file order, then every event appended through this value.
  std::vector<LogEvent> events;
  pexa_platform::File file;
  FileLock lock;
  std::uint64_t next_seq = 1;
  // Record lines are not flushed to disk (the caller's choice).
  bool skip_flush = false;
  // Set when a line could not be written; every later write is refused with it.
  std::optional<std::string> broken;
};

// Opens (creating when needed) the journal in `dir` for the job and device: takes the lock,
// refuses another job's, device's or framing's journal, brings framing versions 3 and 4 forward,
// raises the sequence ceiling, cuts a damaged tail and records the cut as a `resume` event
// stamped with `clock`.
JournalResult<OpenJournal> open_journal(const std::filesystem::path& dir, std::int64_t job_id, std::int64_t studio_id,
                                        const std::string& device_id, const std::string& actor_id, bool skip_flush,
                                        const ClockReading& clock);

// Writes one record as one line (flushed unless `skip_flush`).
JournalResult<pexa_core::Unit> write_journal_line(OpenJournal& journal, const Record& record);

// Appends an event of `kind` with the next sequence number and the clock reading; answers its id.
JournalResult<EventId> append_event(OpenJournal& journal, const LogEventKind& kind, const ClockReading& clock);

// Brings a version 3 or 4 journal to version 5: the new text is proved to say exactly what the old
// one said, then replaces the journal through journal.jsonl.writing and a rename. Answers the new
// text, or `NotBroughtForward` with the journal untouched and no temporary left. The caller holds
// the journal's lock and has closed its own handle of the file.
JournalResult<std::string> rewrite_journal(const std::filesystem::path& journal, std::string_view bytes,
                                           const ParsedJournal& parsed, bool skip_flush);

struct JournalErase {
  enum class Kind {
    Erased,        // the files that existed were removed
    NothingThere,  // none of the files existed
    InUse,         // a writer holds the journal's lock; nothing was removed
    NotAsked,      // the caller did not confirm; nothing was looked at
    Failed,        // `message`: the system's text of the error that stopped the erase
  };
  Kind kind = Kind::NothingThere;
  std::string message;
  friend bool operator==(const JournalErase&, const JournalErase&) = default;
};

// Removes "drain.state", "session.open", "sequence.high" and "journal.jsonl", in that order, under
// the journal's lock. The lock file stays.
JournalErase erase_own_journal(const std::filesystem::path& dir, bool confirmed);

}  // namespace pexa_store
