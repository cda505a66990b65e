#pragma once
// The launch sweep: once per launch, under the machine's one slot, the names of jobs ended on this
// machine (and of jobs whose names cannot be dated) come off, colleagues' stores and retired
// journals of jobs nobody here holds names for go, and scan directories of such jobs are cleared
// of what can be made again. Its status waits in a slot for the diagnostics readout.
//
// Threading: `StatusSlot` may be read and written from any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <shared_mutex>
#include <variant>
#include <vector>

#include "core/crypto.hpp"
#include "core/result.hpp"
#include "desktop/command.hpp"
#include "desktop/setup.hpp"
#include "desktop/wire.hpp"
#include "platform/folder_watch.hpp"
#include "store/caches/keychain.hpp"
#include "store/caches/sealed.hpp"

namespace pexa_desktop::retention {

inline constexpr std::string_view kModule = "pexa_desktop_lib::retention";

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
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Pass& p);
};

// What this launch's pass came to: it ran, or the roster key would not come.
struct PassStatus {
  std::variant<Pass, pexa_store::keychain::KeychainRefusal> arm;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const PassStatus& s);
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

// Blocking: the whole pass. `own_journals` is "Journals"/⟨this machine's device key text⟩, when
// the identity is known.
Pass walk_jobs(const DataFolders& folders, const std::optional<std::filesystem::path>& own_journals,
               const pexa_store::RosterKey& key, std::int64_t now_ms);

// The launch task: waits for the slot, sweeps, writes the status.
Task<void> sweep_task(App& app, DataFolders folders, std::shared_ptr<StatusSlot> slot);

}  // namespace pexa_desktop::retention
