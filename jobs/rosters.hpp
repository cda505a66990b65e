#pragma once
// The roster side's shared state and what it does: the one-download-at-a-time lock, the job the
// Job menu acts on, the last standings reading kept for that menu, each job's last mailbox pass
// since launch; the access codes; the download that puts a job's people and codes on this
// machine, sealed; and what this machine holds per job.
//
// Locks: each of the state's locks guards only its own field and none is held across a network
// request or another of them. The download lock is only ever tried, never waited for.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <variant>
#include <string>
#include <vector>

#include "core/code_index.hpp"
#include "core/domain.hpp"
#include "core/holding.hpp"
#include "jobs/data_folders.hpp"
#include "jobs/dto.hpp"
#include "jobs/jobs.hpp"
#include "jobs/roster.hpp"
#include "jobs/roster_outcome.hpp"
#include "provider/codes.hpp"
#include "provider/pull.hpp"
#include "session/signin.hpp"
#include "session/stored.hpp"
#include "session/transport.hpp"
#include "store/caches/keychain.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/caches/sealed.hpp"
#include "store/jobs/job_holdings.hpp"

namespace pexa_jobs::roster {

using pexa_core::domain::Job;
using pexa_core::domain::JobId;
using pexa_session::signin::SigningIn;

// One job, as what this machine holds for it.
struct JobHolding {
  JobId job = 0;
  dto::StandingDto state = dto::StandingDto::Absent;
  std::optional<dto::SubjectsDto> subjects;
  std::optional<std::int64_t> pulled_at_ms;
  std::optional<std::int64_t> closed_at_ms;
  std::optional<dto::CloseControlDto> closed_by;
  std::optional<RowOffer> offer;
  bool openable = false;
  bool colleagues_taps = false;
  friend bool operator==(const JobHolding&, const JobHolding&) = default;
};

struct Holdings {
  std::uint32_t reading = 0;
  std::vector<JobHolding> jobs;
  bool could_not_be_read = false;
  friend bool operator==(const Holdings&, const Holdings&) = default;
};

// What the store holds in one account's rosters folder, with this machine's journals of each job
// where they were read.
struct StoreEntry {
  pexa_store::DeviceJob job;
  std::uint64_t work_records = 0;
  bool colleague_taps = false;
};
struct StoreReading {
  std::vector<StoreEntry> entries;
  bool could_not_be_read = false;
  bool journals_read = false;
};

// The store's jobs in `rosters`, and, with a journal root, each job's journal facts. Blocking.
StoreReading read_job_store(const std::filesystem::path& rosters, const std::optional<std::filesystem::path>& journals);

// One listed job's holding in a store reading.
JobHolding holding_of(const Job& job, const StoreReading& store);

// The outcome of a job's last download since launch.
struct LastPass {
  Journals journals;
  std::int64_t asked_at_ms = 0;
};

// What putting an ended job back came to.
enum class Reopened { PutBack, CouldNot };

class Rosters {
 public:
  Rosters(DataFolders folders, pexa_session::transport::Client api);

  const DataFolders& folders() const { return folders_; }
  const pexa_session::transport::Client& api() const { return api_; }
  std::filesystem::path roster_dir(const AccountHandle& account) const {
    return account_folder(folders_.rosters, account);
  }

  bool try_begin_download() { return !downloading_.exchange(true); }
  void end_download() { downloading_.store(false); }
  bool downloading() const { return downloading_.load(); }

  void select(std::optional<JobId> job);
  std::optional<JobId> selection() const;
  // The selected job's offer in the kept reading.
  std::optional<RowOffer> selected() const;

  std::uint32_t next_reading() { return reading_counter_.fetch_add(1) + 1; }
  // Keeps the rows when the reading is higher than the kept one.
  void keep_reading(const std::vector<JobHolding>& rows, std::uint32_t reading);
  std::pair<std::vector<JobHolding>, std::uint32_t> kept() const;

  void record_pass(JobId job, Journals journals, std::int64_t asked_at_ms);
  std::map<JobId, LastPass> last_passes() const;

  // What goes when the login changes: the selection and the kept rows (their number stays).
  void forget();

 private:
  DataFolders folders_;
  pexa_session::transport::Client api_;
  std::atomic<bool> downloading_{false};
  mutable std::mutex selection_mutex_;
  std::optional<JobId> selection_;
  mutable std::mutex holdings_mutex_;
  std::vector<JobHolding> rows_;
  std::uint32_t reading_ = 0;
  mutable std::mutex pass_mutex_;
  std::map<JobId, LastPass> passes_;
  std::atomic<std::uint32_t> reading_counter_{0};
};

// ---- Access codes ----

// The codes a caller already knows of: code id → subject id.
using KnownCodes = std::map<std::int64_t, std::int64_t>;
// Subject id → that subject's codes, in byte order.
using MergedCodes = std::map<std::int64_t, std::set<std::string>>;

// The job's photo codes, page by page, then a look by id at each known code whose subject the
// list did not show active; with `account`'s bearer only (another login signed in is a refusal
// of the login), renewed once after a 401 or 403. Blocking.
pexa_provider::Reading<std::vector<pexa_provider::CodeEntry>> fetch_codes(const Rosters& rosters, SigningIn& signing,
                                                                           const Job& job, const KnownCodes& known,
                                                                           const AccountHandle& account);
// Active rows with a subject, by subject.
MergedCodes merge_pull_rows(const std::vector<pexa_provider::CodeEntry>& rows);
// The merged codes as active rows, subjects and codes ascending.
std::vector<pexa_provider::CodeEntry> collect_rows(const MergedCodes& codes);
// Seals the codes beside the job's names; whether it was done.
bool seal_codes(const Rosters& rosters, const AccountHandle& account, const pexa_store::RosterKey& key, JobId job,
                const MergedCodes& codes, std::int64_t pulled_at_ms);

// How a job's photos are read for codes: the platform's code prefix with the key its codes are
// sealed under, the prefix alone for a job with no codes here, or the key's refusal.
struct CodeReader {
  struct NoCodes {
    std::string prefix;
  };
  struct Key {
    std::string prefix;
    pexa_core::crypto::SecretKey key;
  };
  struct KeyFault {
    pexa_store::keychain::KeychainRefusal refusal;
  };
  std::variant<NoCodes, Key, KeyFault> arm;
};

// The platform's code prefix ("CODE=").
std::string code_prefix();
// Whether the job's codes cache is there.
bool codes_held(const std::filesystem::path& rosters, const AccountHandle& account, JobId job);

// The roster key as the keychain answers for it: exactly 32 bytes, or the refusal.
using RosterKeyRead = std::function<pexa_store::keychain::Answer<pexa_core::crypto::SecretKey>()>;
// The job's reader: no codes without a codes cache (the key is not read), else the key
// `read_key` answers or its refusal. Blocking.
CodeReader job_code_reader(const std::filesystem::path& rosters, const AccountHandle& account, JobId job,
                           const RosterKeyRead& read_key);

// A job's sealed codes and names opened together.
struct OpenedRoster {
  std::optional<pexa_core::CodeIndex> table;
  std::optional<std::string> prefix;
  // A codes cache stands and no key was given to open it.
  bool codes_on_disk_unopened = false;
};
// The job's names a caller has already read and opened, offered to the opening of its codes: the
// read of the roster cache at `path` under `key` for `account` and `job` (waited for where it is
// still being made), or null where the caller read some other file or under some other key.
using NamesRead = std::function<const pexa_core::Result<pexa_store::CachedRoster, pexa_store::RosterCacheFault>*(
    const std::filesystem::path& path, const pexa_store::RosterKey& key, std::string_view account, JobId job)>;
// Never fails: whatever will not open gives no table. Blocking. The names come from `names` where
// it holds the very read this would make, and are read here otherwise.
OpenedRoster open_sealed_roster(const std::filesystem::path& rosters, const AccountHandle& account, JobId job,
                                std::string_view prefix, const std::optional<pexa_store::RosterKey>& key,
                                const NamesRead& names = {});

// The drawn names ("given family") of those of the subjects the job's sealed roster holds; empty
// when it will not open. Blocking.
std::map<std::int64_t, std::string> names_of(const std::filesystem::path& rosters, const AccountHandle& account,
                                             JobId job, const pexa_store::RosterKey& key,
                                             const std::set<std::int64_t>& subjects);

// Whether the job's roster cache is a regular file with no closing marker beside it.
bool holds_names(const std::filesystem::path& rosters, const AccountHandle& account, JobId job);

// ---- The download ----

// The journal leg of a download, given the account and the job: one mailbox pass.
using JournalsLeg = std::function<Journals(const AccountHandle& account, JobId job)>;
// Told as each leg of a download begins; may be empty.
using DownloadProgress = std::function<void(DownloadStep)>;
// Told once the job's names and codes are sealed, before the journals leg: the caller notes there
// which of the job's photos the new names and codes leave without a name, and counts them once
// those are read again. May be empty.
using NamesSealed = std::function<void(const AccountHandle& account, JobId job)>;

// The subjects pull: every page of the job's subjects. Blocking.
pexa_provider::Reading<pexa_provider::SubjectPull> pull_subjects(const Rosters& rosters, const std::string& api_base,
                                                                 std::string_view token, const Job& job);

// The journals leg: one mailbox pass under this machine's device identity (read from `items`),
// over the relay of the maker's service the sign-in reaches; not asked where the machine has no
// identity or it will not read. Blocking.
Journals read_mailbox(const std::shared_ptr<pexa_session::signin::SecretItems>& items, const Rosters& rosters,
                      const SigningIn& signing, const pexa_store::RosterKey& key, const AccountHandle& account,
                      JobId job);

// The whole download, from the lock to the last-pass record. Blocking.
Downloaded download(Rosters& rosters, SigningIn& signing, const pexa_store::RosterKey& key, const Job& job,
                    const DownloadProgress& progress, std::int64_t asked_at_ms, const JournalsLeg& journals,
                    const NamesSealed& sealed);

// ---- Standings ----

// A standings reading of every listed job; keeps it for the Job menu when it is the newest.
Holdings standings(Rosters& rosters, const Listing& listing, const std::optional<AccountHandle>& account,
                   const std::optional<std::filesystem::path>& journal_root);
// A standings reading as every caller takes it: the signed-in account (none without `signing`)
// and this machine's journal root (none without `items`). Blocking.
Holdings current_standings(Rosters& rosters, const Listing& listing,
                           const std::shared_ptr<SigningIn>& signing,
                           const std::shared_ptr<pexa_session::signin::SecretItems>& items);
// Puts an ended job of the signed-in login back on the list. Blocking.
Reopened reopen(const Rosters& rosters, SigningIn& signing, JobId job);

}  // namespace pexa_jobs::roster
