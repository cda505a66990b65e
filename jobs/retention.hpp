#pragma once
// The launch sweep: once per launch, under the machine's one slot, the names of jobs ended on this
// machine (and of jobs whose names cannot be dated) come off, colleagues' stores and retired
// journals of jobs nobody here holds names for go, and scan directories of such jobs are cleared
// of what can be made again. Its status waits in a slot for the diagnostics readout. What a scan
// directory or an upload says is asked of the seams the caller passes. What the pass removes is
// counted removed once the folders it changed were flushed, once each after their walk.
//
// Threading: `StatusSlot` may be read and written from any thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <shared_mutex>
#include <variant>
#include <vector>

#include "core/crypto.hpp"
#include "core/result.hpp"
#include "jobs/data_folders.hpp"
#include "platform/folder_watch.hpp"
#include "store/caches/keychain.hpp"
#include "store/caches/sealed.hpp"

namespace pexa_jobs::retention {

// What one pass over this machine did; every count stops at 4,294,967,295.
struct Pass {
  std::uint32_t erased = 0;
  std::uint32_t held = 0;
  bool could_not_be_read = false;
  std::uint32_t peers_removed = 0;
  std::uint32_t peers_held = 0;
  bool peers_could_not_be_read = false;
  std::uint32_t scans_removed = 0;
  std::uint32_t scans_held = 0;
  bool scans_could_not_be_read = false;
  friend bool operator==(const Pass&, const Pass&) = default;
};

// What this launch's pass came to: it ran, or the roster key would not come.
struct PassStatus {
  std::variant<Pass, pexa_store::keychain::KeychainRefusal> arm;
};

// The latest status, with a version a write advances; empty until the launch task writes it.
class StatusSlot {
 public:
  void write(PassStatus status);
  std::pair<std::optional<PassStatus>, std::uint64_t> read() const;

 private:
  mutable std::shared_mutex lock_;
  std::optional<PassStatus> status_;
  std::uint64_t version_ = 0;
};

// The jobs any account's roster folder still holds names for, read from the folders' listings
// alone; none when a folder will not list. Blocking.
std::optional<std::set<std::int64_t>> scan_jobs(const std::filesystem::path& rosters);

// The same set, asked again and again during one pass: each folder's listing is kept with a watch
// on the folder, and a question lists again only the folders whose entries may have changed since
// they were listed (every folder when the watch cannot tell), so each answer is the one
// `scan_jobs` would give at that moment. Blocking; one owner, not shared between threads.
class HeldNames {
 public:
  explicit HeldNames(std::filesystem::path rosters) : rosters_(std::move(rosters)) {}

  std::optional<std::set<std::int64_t>> jobs();
  // Whether the job is in the set; none when a folder will not list.
  std::optional<bool> holds(std::int64_t job);

 private:
  struct Account {
    std::filesystem::path folder;
    std::optional<pexa_platform::FolderWatch::Mark> mark;
    bool failed = false;
    std::vector<std::int64_t> held;  // ascending
  };
  // Brings every kept listing up to date; false when a folder will not list.
  bool refresh();
  void list_account(Account& account);

  std::filesystem::path rosters_;
  pexa_platform::FolderWatch watch_;
  bool listed_ = false;
  std::optional<pexa_platform::FolderWatch::Mark> mark_;
  bool failed_ = false;
  std::vector<Account> accounts_;
};

// What a scan directory's clearing came to: cleared, nothing there to clear, or held (an upload
// is busy, left work, or the clearing was refused).
enum class Clearing { Cleared, Nothing, Held };

// What the pass asks of the scan and upload sides. Each is called on the pass's thread.
struct SweepSeams {
  JobNumber job_number;
  // Whether two paths name the same folder.
  std::function<bool(const std::filesystem::path&, const std::filesystem::path&)> same_path;
  // Whether an upload still wants the scan directory.
  std::function<bool(const std::filesystem::path& scan_dir)> upload_holds;
  // Clears the scan directory of what can be made again.
  std::function<Clearing(const std::filesystem::path& scan_dir)> clear_scan;
};

// Blocking: the whole pass. `own_journals` is "Journals"/⟨this machine's device key text⟩, when
// the identity is known. A pass that throws part way answers no counts and every walk unread.
Pass walk_jobs(const DataFolders& folders, const std::optional<std::filesystem::path>& own_journals,
               const pexa_store::RosterKey& key, std::int64_t now_ms, const SweepSeams& seams);

}  // namespace pexa_jobs::retention
