#pragma once
// The roster side's shared state and what it does: the one-download-at-a-time lock, the job the
// Job menu acts on, the last standings reading kept for that menu, each job's last mailbox pass
// since launch; the job-scoped helpers other commands call first; the access codes; the download
// that puts a job's people and codes on this machine, sealed; and what this machine holds per job.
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
#include "desktop/channel.hpp"
#include "desktop/dto.hpp"
#include "desktop/runtime.hpp"
#include "desktop/setup.hpp"
#include "jobs/roster.hpp"
#include "jobs/roster_outcome.hpp"
#include "provider/codes.hpp"
#include "provider/pull.hpp"
#include "session/signin.hpp"
#include "store/caches/keychain.hpp"
#include "store/caches/sealed.hpp"
#include "store/jobs/job_holdings.hpp"

namespace pexa_jobs {
class Listing;
}

namespace pexa_desktop::roster {

// A job's row and the signed-in account, a download's outcome and the mailbox pass's pieces, from
// the job library.
using pexa_jobs::roster::account_folder;
using pexa_jobs::roster::RowOffer;
using pexa_jobs::roster::signed_in_account;
using pexa_session::account::AccountHandle;
using pexa_jobs::roster::DownloadStep;
using pexa_jobs::roster::Downloaded;
using pexa_jobs::roster::Journals;
using pexa_jobs::roster::kOutcomeModule;
using pexa_jobs::roster::MailboxNotOpened;
using pexa_jobs::roster::NotAsked;
using pexa_jobs::roster::RosterRefusal;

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
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const JobHolding& h);
};

struct Holdings {
  std::uint32_t reading = 0;
  std::vector<JobHolding> jobs;
  bool could_not_be_read = false;
  friend bool operator==(const Holdings&, const Holdings&) = default;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Holdings& h);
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

struct ReopenedInfo {
  static constexpr std::string_view name = "Reopened", module = kOutcomeModule,
                                    doc = "What putting an ended job back on the list came to.";
  static constexpr std::array<EnumArm<Reopened>, 2> arms{{
      {Reopened::PutBack, "put-back", "The marker is gone and this is a job that can be shot again."},
      {Reopened::CouldNot, "could-not", "It stands: the job is still ended."},
  }};
};

// The Job menu's three items as the menu bar sets them from an offer; registered among the
// shared state by the menu bar when it exists.
struct JobMenu {
  std::function<void(const std::optional<RowOffer>&)> set;
};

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
CodeReader code_reader_of(const std::optional<pexa_core::crypto::SecretKey>& key);
// The job's reader: no codes without a codes cache (no key is read), else the key or its refusal.
// Blocking.
CodeReader job_code_reader(const App& app, const std::filesystem::path& rosters, const AccountHandle& account, JobId job);

// A job's sealed codes and names opened together.
struct OpenedRoster {
  std::optional<pexa_core::CodeIndex> table;
  std::optional<std::string> prefix;
  // A codes cache stands and no key was given to open it.
  bool codes_on_disk_unopened = false;
};
// Never fails: whatever will not open gives no table. Blocking.
OpenedRoster open_sealed_roster(const std::filesystem::path& rosters, const AccountHandle& account, JobId job,
                                std::string_view prefix, const std::optional<pexa_store::RosterKey>& key);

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

// The subjects pull: every page of the job's subjects. Blocking.
pexa_provider::Reading<pexa_provider::SubjectPull> pull_subjects(const Rosters& rosters, const std::string& api_base,
                                                                 std::string_view token, const Job& job);

// The journals leg: one mailbox pass under this machine's device identity, over the relay of the
// maker's service the sign-in reaches; not asked where the machine has no identity or it will not
// read. Blocking.
Journals read_mailbox(const App& app, const Rosters& rosters, const SigningIn& signing,
                      const pexa_store::RosterKey& key, const AccountHandle& account, JobId job);

// The whole download, from the lock to the last-pass record. Blocking.
Downloaded download(Rosters& rosters, SigningIn& signing, const pexa_store::RosterKey& key, const Job& job,
                    const Channel<DownloadStep>& progress, std::int64_t asked_at_ms, const JournalsLeg& journals);

// ---- What the commands reach ----

std::shared_ptr<Rosters> rosters_state(const App& app);
// The roster key from the keychain registered at setup: exactly 32 bytes, or the refusal.
pexa_store::keychain::Answer<pexa_core::crypto::SecretKey> read_roster_key(const App& app);
// Sets the Job menu from an offer, when the menu bar registered it.
void set_job_menu(const App& app, const std::optional<RowOffer>& offer);
// The job's records changed: the uploads board re-reads the job (nothing to tell yet).
void mark_job_changed(const App& app, JobId job);
// Drops what was held for the previous login.
void forget_account_state(const App& app);

// A standings reading of every listed job; keeps it for the Job menu when it is the newest.
Holdings standings(Rosters& rosters, const pexa_jobs::Listing& listing, const std::optional<AccountHandle>& account,
                   const std::optional<std::filesystem::path>& journal_root);
// A fresh reading, then the selected row's offer to the Job menu.
Task<void> refresh_job_menu(const App& app);
// The Job menu's act entry: the selected row's offer to the page, where there is one.
void emit_act_on_selected_job(const App& app);

Task<Downloaded> download_roster(const Invoke& ctx, dto::JobKey job, Channel<DownloadStep> progress);
Task<Holdings> holdings(const Invoke& ctx);
Task<void> select_job(const Invoke& ctx, std::optional<dto::JobKey> job);
Task<Reopened> reopen_job(const Invoke& ctx, dto::JobKey job);

}  // namespace pexa_desktop::roster

namespace pexa_core::wire {
template <>
struct Wire<pexa_desktop::roster::Reopened> : StringEnumWire<pexa_desktop::roster::Reopened, pexa_desktop::roster::ReopenedInfo> {};
}  // namespace pexa_core::wire
