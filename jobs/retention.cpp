#include "jobs/retention.hpp"

#include <algorithm>
#include <limits>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/file.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/jobs/job_holdings.hpp"
#include "store/jobs/job_walk.hpp"
#include "store/journal/journal_writer.hpp"
#include "store/peers/peer_holdings.hpp"

namespace pexa_jobs::retention {

namespace fs = std::filesystem;

namespace {

void add(std::uint32_t& count, std::uint64_t more = 1) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  count = static_cast<std::uint32_t>(std::min<std::uint64_t>(kMax, count + std::min(more, kMax)));
}

bool account_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// A directory's entries in listing order; none when it does not exist; the fault flag when the
// listing or an entry failed (the entries read so far are kept).
struct Listing {
  bool missing = false;
  bool failed = false;
  std::vector<fs::directory_entry> entries;
};

Listing list(const fs::path& dir) {
  Listing out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    (ec == std::errc::no_such_file_or_directory ? out.missing : out.failed) = true;
    return out;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      out.failed = true;
      break;
    }
    out.entries.push_back(*it);
  }
  if (ec) out.failed = true;
  return out;
}

bool real_directory(const fs::directory_entry& e) {
  std::error_code ec;
  return fs::symlink_status(e.path(), ec).type() == fs::file_type::directory;
}

void count_clearing(Pass& pass, const fs::path& scan_dir, const SweepSeams& seams) {
  switch (seams.clear_scan(scan_dir)) {
    case Clearing::Cleared: add(pass.scans_removed); break;
    case Clearing::Nothing: break;
    case Clearing::Held: add(pass.scans_held); break;
  }
}

void swept(Pass& pass, const DataFolders& folders, const fs::path& journal_base, const pexa_store::RosterKey& key,
           const SweepSeams& seams) {
  const Listing rosters = list(folders.rosters);
  if (rosters.missing) return;
  if (rosters.failed) {
    pass.could_not_be_read = true;
    return;
  }
  for (const auto& entry : rosters.entries) {
    const std::string account = entry.path().filename().string();
    if (!account_name(account)) continue;
    const fs::path scans = folders.scans / account;
    const auto guard = [&scans, &seams](std::int64_t job) { return seams.upload_holds(scans / std::to_string(job)); };
    const pexa_store::JobWalk walk =
        pexa_store::walk_account(entry.path(), account, key, journal_base, guard, folders.jobs / account / "jobs.json");
    if (walk.fault) pass.could_not_be_read = true;
    add(pass.erased, walk.erased.size());
    add(pass.held, walk.held.size() + walk.not_erased.size() + walk.busy.size());
    for (std::int64_t job : walk.erased) count_clearing(pass, scans / std::to_string(job), seams);
  }
}

// Each orphan candidate: a job directory under each folder of `root`, whose job nobody here holds
// names for, asked again right before `act`.
template <class Act>
void orphans(const fs::path& root, HeldNames& names, const JobNumber& job_number, bool& could_not_be_read, Act&& act) {
  const auto held = names.jobs();
  if (!held) {
    could_not_be_read = true;
    return;
  }
  const Listing top = list(root);
  if (top.missing) return;
  if (top.failed) could_not_be_read = true;
  for (const auto& d : top.entries) {
    if (!real_directory(d)) continue;
    const Listing jobs = list(d.path());
    if (jobs.failed) could_not_be_read = true;
    for (const auto& j : jobs.entries) {
      if (!real_directory(j)) continue;
      const auto job = job_number(j.path().filename().string());
      if (!job || held->contains(*job)) continue;
      const auto now_held = names.holds(*job);
      if (!now_held) {
        could_not_be_read = true;
        continue;
      }
      if (*now_held) continue;
      act(d.path(), j.path());
    }
  }
}

}  // namespace

std::optional<std::set<std::int64_t>> scan_jobs(const fs::path& rosters) { return HeldNames(rosters).jobs(); }

void HeldNames::list_account(Account& account) {
  account.mark = watch_.mark(account.folder);
  const pexa_store::RosterListing listing = pexa_store::list_roster_files(account.folder);
  account.failed = listing.fault.has_value();
  account.held.clear();
  for (const auto& [job, files] : listing.jobs)
    if (files.holds_files()) account.held.push_back(job);
}

bool HeldNames::refresh() {
  // A listing that failed is never kept: the next question lists again.
  if (!listed_ || failed_ || watch_.changed_since(mark_)) {
    listed_ = true;
    mark_ = watch_.mark(rosters_);
    const Listing top = list(rosters_);
    failed_ = top.failed;
    accounts_.clear();
    if (failed_) return false;
    // An account folder renamed, replaced or removed changes the top folder's entries, so every
    // account is listed afresh with it.
    for (const auto& entry : top.entries) {
      if (!real_directory(entry)) continue;
      Account& account = accounts_.emplace_back();
      account.folder = entry.path();
      list_account(account);
    }
  } else {
    for (auto& account : accounts_)
      if (account.failed || watch_.changed_since(account.mark)) list_account(account);
  }
  return std::none_of(accounts_.begin(), accounts_.end(), [](const Account& a) { return a.failed; });
}

std::optional<std::set<std::int64_t>> HeldNames::jobs() {
  if (!refresh()) return std::nullopt;
  std::set<std::int64_t> out;
  for (const auto& account : accounts_) out.insert(account.held.begin(), account.held.end());
  return out;
}

std::optional<bool> HeldNames::holds(std::int64_t job) {
  if (!refresh()) return std::nullopt;
  return std::any_of(accounts_.begin(), accounts_.end(),
                     [job](const Account& a) { return std::binary_search(a.held.begin(), a.held.end(), job); });
}

namespace {

Pass walk_once(const DataFolders& folders, const std::optional<fs::path>& own_journals, const pexa_store::RosterKey& key,
               const SweepSeams& seams) {
  Pass pass;
  swept(pass, folders, own_journals.value_or(folders.journals), key, seams);

  HeldNames names(folders.rosters);
  // The removals are flushed once per folder after the walk; a job counts as removed only once
  // the folders its removals changed were.
  pexa_platform::PendingFlushes flushes;
  std::vector<fs::path> removed;
  const auto peers = [&](const fs::path& device, const fs::path& job) {
    bool journal_erased = false;
    bool journal_held = false;
    if (own_journals && !seams.same_path(device, *own_journals)) {
      const auto erased = pexa_store::erase_own_journal(job, true);
      journal_erased = erased.kind == pexa_store::JournalErase::Kind::Erased;
      journal_held = erased.kind == pexa_store::JournalErase::Kind::InUse || erased.kind == pexa_store::JournalErase::Kind::Failed;
      if (journal_erased || erased.kind == pexa_store::JournalErase::Kind::Failed) flushes.add(job);
    }
    const auto removal = pexa_store::remove_peers_store(job, &flushes);
    const bool store_removed = removal.is<pexa_store::PeersRemoval::Removed>();
    const bool store_absent = removal.is<pexa_store::PeersRemoval::NothingToRemove>();
    if (journal_held || (!store_removed && !store_absent)) add(pass.peers_held);
    else if (store_removed || journal_erased) removed.push_back(job);
  };
  orphans(folders.journals, names, seams.job_number, pass.peers_could_not_be_read, peers);
  const auto failed = flushes.flush();
  for (const fs::path& job : removed)
    add(failed.contains(job) || failed.contains(job.parent_path()) ? pass.peers_held : pass.peers_removed);

  orphans(folders.scans, names, seams.job_number, pass.scans_could_not_be_read,
          [&](const fs::path&, const fs::path& job) { count_clearing(pass, job, seams); });
  return pass;
}

}  // namespace

Pass walk_jobs(const DataFolders& folders, const std::optional<fs::path>& own_journals, const pexa_store::RosterKey& key,
               std::int64_t now_ms, const SweepSeams& seams) {
  (void)now_ms;
  try {
    return walk_once(folders, own_journals, key, seams);
  } catch (...) {
    // A pass that died part way says nothing it did can be trusted: no counts, every walk unread.
    Pass unread;
    unread.could_not_be_read = unread.peers_could_not_be_read = unread.scans_could_not_be_read = true;
    return unread;
  }
}

void StatusSlot::write(PassStatus status) {
  std::unique_lock lock(lock_);
  status_ = std::move(status);
  ++version_;
}

std::pair<std::optional<PassStatus>, std::uint64_t> StatusSlot::read() const {
  std::shared_lock lock(lock_);
  return {status_, version_};
}

}  // namespace pexa_jobs::retention
