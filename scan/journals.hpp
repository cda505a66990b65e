#pragma once
// What the phones' journals of a job say for placing its photos: the merged event log, the
// calibration passes with the calendar day each falls on, the clock samples, each phone's zone
// and four-digit session code, and the actor and studio their headers name. The journals pulled
// from colleagues are read; of this machine's own journal only its walk-up bindings, and only
// where a binder is given (see `OwnBinder`).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/clock/calibrate.hpp"
#include "core/event_log.hpp"
#include "platform/clock.hpp"
#include "session/directory.hpp"
#include "store/caches/sealed.hpp"
#include "store/peers/peer_journals.hpp"

namespace pexa_scan {

using pexa_core::clock::ClockReading;
using pexa_core::clock::ClockSample;

// The state of the job's merged log.
struct JournalsState {
  struct NothingHere {
    friend bool operator==(const NothingHere&, const NothingHere&) = default;
  };
  struct CouldNotBeRead {
    friend bool operator==(const CouldNotBeRead&, const CouldNotBeRead&) = default;
  };
  std::variant<NothingHere, pexa_core::event::MergedLog, CouldNotBeRead> arm;

  const pexa_core::event::MergedLog* log() const { return std::get_if<pexa_core::event::MergedLog>(&arm); }
  bool nothing_here() const { return std::holds_alternative<NothingHere>(arm); }
  bool could_not_be_read() const { return std::holds_alternative<CouldNotBeRead>(arm); }
  friend bool operator==(const JournalsState&, const JournalsState&) = default;
};

// One calibration pass a phone marked.
struct Pass {
  std::string device;
  std::optional<ClockReading> clock;
  std::int64_t at_ms = 0;            // UTC
  std::string day;                   // "YYYY-MM-DD" in the phone's local time
  std::optional<std::int32_t> zone;  // minutes east of UTC the day was worked out with
  friend bool operator==(const Pass&, const Pass&) = default;
};

struct DeviceJournals {
  std::optional<std::int64_t> studio;
  std::vector<Pass> passes;
  std::vector<ClockSample> clock_samples;
  JournalsState log;
  std::map<std::string, std::string> actors;       // device id → actor id
  std::map<std::string, std::int32_t> zones;       // device id → minutes east of UTC
  std::set<std::string> devices;                   // every phone with a journal file of the job
  std::map<std::string, std::string> sessions;     // session code → device, codes no two phones share
  std::set<std::string> codes;                     // every phone's session code, shared ones included
  // The binder the log was built with: the tap index must be built with it too.
  std::optional<pexa_core::event::OwnBinder> binder;
  friend bool operator==(const DeviceJournals&, const DeviceJournals&) = default;
};

// One peer journal file: its device id and its bytes.
struct JournalFileBytes {
  std::string device;
  std::string bytes;
};

// "YYYY-MM-DD" of the day an instant falls on (days before 1970 count down).
std::string day_of(std::int64_t ms);

// The fold over a job's peer journal files, in the order given. Reads no file.
DeviceJournals journal_sessions(std::int64_t job, JournalsState log, const std::vector<JournalFileBytes>& files);

// Reads the job's journal directory (this machine's journal root, then the job id): its peers'
// merged events and their files, with the binder's own bindings where one is given. Blocking;
// never fails.
DeviceJournals read_journals_for_scan(const std::filesystem::path& journal_dir, std::int64_t job,
                                      const pexa_store::PeerJournalSource& peers,
                                      std::optional<pexa_core::event::OwnBinder> binder = std::nullopt);

// The job's device journals below this machine's journal root (the "Journals" folder joined with
// the device key text), or the empty record where this machine has no readable identity.
DeviceJournals read_journals(const std::optional<std::filesystem::path>& journal_root, std::int64_t job,
                             const pexa_store::PeerJournalSource& peers,
                             std::optional<pexa_core::event::OwnBinder> binder = std::nullopt);

// Where a job's walk-up annex lies (beside the job's roster cache) and what opens it.
struct AnnexAt {
  std::filesystem::path roster_path;
  pexa_store::RosterKey key;
  std::string account;
  // The studio's member directory held for the login, asked only when a journal of the job this
  // machine has not written to yet is begun to bind a walk-up. Without one such a walk-up waits.
  std::function<std::optional<pexa_session::directory::MemberDirectory>()> directory;
};

// The job's device journals as the placement readers read them (the photo sheet, a move, the
// commit's reading): first the walk-ups the annex holds as created are bound into this machine's
// journal of the job (`pexa_store::bind_into_own_journal`, given a clock reading), then the
// journals are read with this machine, `device_id`, as their binder. Where this machine has no
// journal of the job yet, it is begun as the signed-in person of the directory and the studio of
// the job's names. Without the annex nothing is
// bound and this machine's bindings stay out of the log. Blocking; never fails.
DeviceJournals read_bound_journals(const std::filesystem::path& journal_dir, std::int64_t job,
                                   const pexa_store::PeerJournalSource& peers, const std::string& device_id,
                                   const std::optional<AnnexAt>& annex,
                                   const std::optional<pexa_platform::ClockReading>& clock);

// This machine as the binder of a job's walk-ups: its device id (the journal folder's name) and the
// walk-ups the annex beside the job's roster cache holds as created with a reference. None where
// the annex will not open (no annex, the wrong key, or damaged): this machine's bindings then stay
// out of the log. Blocking.
std::optional<pexa_core::event::OwnBinder> own_binder(std::string device_id, const std::filesystem::path& roster_path,
                                                      const pexa_store::RosterKey& key, std::string_view account,
                                                      std::int64_t job);

}  // namespace pexa_scan
