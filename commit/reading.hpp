#pragma once
// The commit's one reading of a job, made afresh from disk in a fixed order (names, scan,
// ledger, index and catalog, hidden photos, the operator's journals, codes held, matching,
// committed count, carried writes), and the readiness counted from it. Blocking; writes nothing
// but "source-versions.json". The caller hands in the device journals it read and the codes this
// machine holds, both gathered before the blocking work.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/output.hpp"
#include "core/crypto.hpp"
#include "core/result.hpp"
#include "core/roster.hpp"
#include "commit/carried.hpp"
#include "commit/records.hpp"
#include "jobs/rosters.hpp"
#include "scan/catalog.hpp"
#include "scan/journals.hpp"
#include "scan/matching_pass.hpp"
#include "platform/ahead.hpp"
#include "platform/stamped.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/caches/sealed.hpp"

namespace pexa_commit {

// The job's names read and opened on a thread of their own before the reading begins (a commit
// starts it beside its fetch and sealing of the codes), with the file's stamp around the read. The
// reading takes them in place of its own read only where the file it would read is the same, under
// the same key, and its stamp now is the settled one they were read under; else it reads the file.
class NamesAhead {
 public:
  using Names = pexa_core::Result<pexa_store::CachedRoster, pexa_store::RosterCacheFault>;
  // `clock` gives the moment the read counts as begun (tests hand one that runs ahead).
  NamesAhead(std::filesystem::path roster_cache, const pexa_store::RosterKey& key, std::string account,
             std::int64_t job, std::function<std::int64_t()> clock = pexa_platform::file_clock_now_ns);
  NamesAhead(const NamesAhead&) = delete;
  NamesAhead& operator=(const NamesAhead&) = delete;
  ~NamesAhead();

  // Waits for the read; the names as read, once, where they were read from that file under that
  // key and still stand for it; else none.
  std::optional<Names> take(const std::filesystem::path& roster_cache, const pexa_store::RosterKey& key,
                            std::string_view account, std::int64_t job);

 private:
  struct Read {
    Names names;
    std::optional<pexa_platform::Stamp> settled;
  };
  std::filesystem::path path_;
  pexa_store::RosterKey key_;
  std::string account_;
  std::int64_t job_;
  std::function<std::int64_t()> clock_;
  bool taken_ = false;
  // Last: the read is joined before what it reads from is dropped.
  pexa_platform::Ahead<Read> read_;
};

// Moved whole into the blocking reading; the roster key is wiped when it is dropped.
struct ReadingContext {
  ReadingContext() = default;
  ReadingContext(ReadingContext&&) = default;
  ReadingContext& operator=(ReadingContext&&) = default;
  ~ReadingContext() { pexa_core::crypto::wipe(roster_key); }

  std::filesystem::path roster_cache;
  std::string account;
  std::int64_t job = 0;
  pexa_store::RosterKey roster_key;
  std::filesystem::path scan_dir;
  Ceilings ceilings;
  pexa_scan::DeviceJournals journals;
  // The names and codes this machine holds for the job now; asked once, after the journals read.
  // It is handed the reading's own read of the job's names, which it opens the codes with where
  // it would read the same file under the same key.
  std::function<pexa_scan::RosterState(const pexa_jobs::roster::NamesRead&)> codes_held;
  // The job's names read ahead, where they were; the reading reads them itself otherwise.
  std::shared_ptr<NamesAhead> names_ahead;
};

struct JobReading {
  bool ledger_empty = false;
  std::int64_t first_scanned_at_ms = 0;
  std::filesystem::path scan_dir;
  std::filesystem::path folder;
  // The job's source catalog as this reading read it, once for all its steps; null: none.
  std::shared_ptr<const pexa_scan::sources::Catalog> catalog;
  // The studio the job's names were kept for; none when the login reached several.
  std::optional<std::int64_t> studio;
  pexa_core::roster::Roster roster;
  std::map<std::int64_t, std::string> drawn_names;
  std::vector<std::string> groupable_fields;
  // The job's photo table, shared with every reader of the same index, catalog and hidden photos.
  std::shared_ptr<const pexa_scan::PhotoTable> table = std::make_shared<const pexa_scan::PhotoTable>();
  std::vector<pexa_store::scan::Decision> decisions;
  // The plan with the operator's decisions laid over it, or the blockers.
  pexa_core::output::GateOutcome plan;
  Ceilings ceilings;
  std::uint64_t devices = 0;
  pexa_scan::CodeReadiness codes;
  std::uint64_t committed = 0;
  Carried carried;
  // The ledger's rows as read, kept where the committed count and the carried writes are left
  // for `count_ledger`.
  std::optional<pexa_embed::ledger::ReadIndexed> uncounted;
};

struct MatchOutcome {
  std::uint64_t devices = 0;
  pexa_core::output::GateOutcome plan;
};

// The matching step: code readiness, the matching pass, the gate and the decisions.
pexa_core::Result<MatchOutcome, CommitRefusal> commit_matching(std::int64_t job, const pexa_scan::PhotoTable& table,
                                                               const pexa_scan::DeviceJournals& journals,
                                                               const pexa_scan::PlacementInputs& placement,
                                                               const pexa_scan::RosterState& roster,
                                                               const std::vector<pexa_store::scan::Decision>& decisions,
                                                               std::optional<std::uint32_t> subject_ceiling);

// Whether the reading walks the commit ledger for the committed count and the carried writes as
// it reads, or leaves that walk (and its stamping of every file the ledger names) to
// `count_ledger`, for a caller that wants them only on some of its paths, or leaves the ledger
// unread, for a caller that takes none of what it says: the counts stay 0, the carried writes
// empty, and whether it holds any row unknown (false).
enum class LedgerCounts : std::uint8_t { AsRead, WhenAsked, Unread };

// The reading; with `check_ceiling` the subject ceiling reaches the gate.
pexa_core::Result<JobReading, CommitRefusal> commit_read(const ReadingContext& ctx, bool check_ceiling,
                                                         LedgerCounts counts = LedgerCounts::AsRead);

// The committed count and the carried writes of a reading that left them for later, walked from
// the rows it read, as the reading would have; a reading that counted them is left as it is.
void count_ledger(JobReading& reading);

// What a commit of the read job would come to.
CommitReadiness commit_readiness(JobReading reading);

}  // namespace pexa_commit
