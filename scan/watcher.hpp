#pragma once
// The scan watcher: one task that waits on the slot's let-go, tells the page the slot came free
// ("scan-slot-freed"), runs the re-tags owed meanwhile one after another, tells it again once
// they ran, and then "photos-reread" where one rewrote a job's index. One owed re-tag takes the
// slot with the purpose re-tag (never waiting), runs its file step on the blocking pool and gives
// the slot back; a held slot leaves it owed, a failure owes it again and keeps its words as the
// last scan fault.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <string>

#include "scan/slot.hpp"

namespace pexa_scan {

struct RetagOutcome {
  enum class Kind : std::uint8_t { Reread, NoFolder, Held, Fault };
  Kind kind = Kind::NoFolder;
  std::uint32_t count = 0;  // Reread
  std::string fault;        // Fault
};

// What the file step of one re-tag came to: no scan state, the rows read again, or a failure.
struct RetagStep {
  enum class Kind : std::uint8_t { NoScan, Done, Failed };
  Kind kind = Kind::NoScan;
  std::uint32_t count = 0;
  std::string failure;
};

// Runs the file step on the blocking pool; an exception is the pool's word for a failed task.
using RetagOnPool = std::function<asio::awaitable<RetagStep>(const OwedRetag&)>;

asio::awaitable<RetagOutcome> retag_owed(Scans& scans, const OwedRetag& owed, const RetagOnPool& on_pool);

// "scan-slot-freed" (false) or "photos-reread" (true).
using SlotEvents = std::function<void(bool reread)>;

// Runs until `go_on` answers false after a turn (never, in the application).
asio::awaitable<void> watcher(Scans& scans, SlotEvents emit, RetagOnPool on_pool,
                              std::function<bool()> go_on = [] { return true; });

}  // namespace pexa_scan
