#pragma once
// A login's upload queue, "upload-queue.json" in the login's folder under the scans folder:
// {"version": 1, "jobs": [{"job", "studio", "pressed_at_ms", "press"}...]} in queue order, written
// whole through a temporary sibling. And the press's files step, which keeps the confirmed plan
// and then the job's place in the queue. All block: run them on the blocking pool.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "upload/ledger/confirmed_file.hpp"

namespace pexa_upload::engine {

inline constexpr std::string_view kQueueName = "upload-queue.json";
inline constexpr std::string_view kOtherFormat = "a queue of another format";

struct QueueEntry {
  std::int64_t job = 0;
  std::int64_t studio = 0;
  std::int64_t pressed_at_ms = 0;
  std::optional<std::uint32_t> press;
  friend bool operator==(const QueueEntry&, const QueueEntry&) = default;
};

// `folder` is the login's own folder under the scans folder (the account folder of the signed-in
// login); the job's scan directory is that folder and the job in decimal.

// The entries in file order; an absent file is an empty queue. Fails with kOtherFormat.
pexa_core::Result<std::vector<QueueEntry>, std::string> read_queue_file(const std::filesystem::path& folder);
// The other logins with a waiting queue: each folder of `scans_folder` named as an account handle
// (never `signed_in`) whose queue file reads and holds a job, sorted by folder name byte by byte.
// An unlistable folder gives none.
std::vector<std::pair<std::string, std::vector<QueueEntry>>> other_logins_queues(
    const std::filesystem::path& scans_folder, const std::optional<std::string>& signed_in);

pexa_core::Result<pexa_core::Unit, std::string> write_queue_file(const std::filesystem::path& folder,
                                                                 const std::vector<QueueEntry>& entries);

// Writes the plan into the job's scan directory, then gives the job's queue entry the plan's press,
// the studio and the press time in place (keeping its position), or appends it. Answers the first
// failure's words; a plan written before a failed queue read or write stays.
pexa_core::Result<pexa_core::Unit, std::string> keep_press(const std::filesystem::path& folder, std::int64_t job,
                                                           ConfirmedPlan plan, std::int64_t studio,
                                                           std::int64_t pressed_at_ms);

}  // namespace pexa_upload::engine
