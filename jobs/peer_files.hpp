#pragma once
// What this machine has read back out of the other devices' mailboxes, for the Diagnostics
// sheet's "Reading other cameras": the held half counted off the files under this machine's
// journal tree, and the carried half folded from the mailbox passes the downloads since launch
// ran. Values and counts only; the page words them.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "jobs/data_folders.hpp"
#include "jobs/rosters.hpp"

namespace pexa_jobs::roster {

struct PeerCounts {
  std::uint32_t jobs = 0;
  std::uint32_t peers = 0;
  std::uint32_t frozen = 0;
  bool state_was_lost = false;
  friend bool operator==(const PeerCounts&, const PeerCounts&) = default;
};

struct PeerHoldings {
  enum class State : std::uint8_t { Counted, ThisMachineHasNoKey, CouldNotBeRead };
  State state = State::CouldNotBeRead;
  PeerCounts counts;  // Counted
  friend bool operator==(const PeerHoldings&, const PeerHoldings&) = default;
};

struct StrandedInJob {
  JobId job = 0;
  std::string device_id;
  std::uint64_t batch_index = 0;
  friend bool operator==(const StrandedInJob&, const StrandedInJob&) = default;
};

// The passes since launch as one reading.
struct PassesFold {
  bool resumed_whole = true;
  bool ended_at_the_page_ceiling = false;
  std::vector<StrandedInJob> stranded;
  std::int64_t observed_at_ms = 0;
  friend bool operator==(const PassesFold&, const PassesFold&) = default;
};

struct Unopenable {
  enum class State : std::uint8_t { NoPassSinceLaunch, EveryOneOpened, WouldNotOpen };
  State state = State::NoPassSinceLaunch;
  // WouldNotOpen: the job, which door did not open, and when the download was asked for.
  JobId job = 0;
  std::variant<MailboxNotOpened, NotAsked> why = MailboxNotOpened::CouldNotBeRead;
  std::int64_t observed_at_ms = 0;
  friend bool operator==(const Unopenable&, const Unopenable&) = default;
};

// Blocking: the job directories (those `job_number` reads) under this machine's journal tree,
// their peer files and what of their stored pull state would not read. Counts stop at
// 4,294,967,295.
PeerHoldings count_holdings(const std::filesystem::path& tree, const JobNumber& job_number);
// None when no pass since launch read a mailbox.
std::optional<PassesFold> fold_last_pass(const std::map<JobId, LastPass>& record);
Unopenable fold_unopenable(const std::map<JobId, LastPass>& record);

}  // namespace pexa_jobs::roster
