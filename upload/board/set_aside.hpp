#pragma once
// Setting a job's unreadable "upload.jsonl" aside: the file gets a new name beside itself, under
// the machine's one slot, so that the job's ledger reads empty and the job is held no more.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "scan/slot.hpp"
#include "upload/queue/uploads.hpp"

namespace pexa_upload::board {

// What setting the record aside came to.
struct SetAside {
  enum class Outcome { SetAside, NothingToSetAside, AScanIsRunning, NoLogin, CouldNot };
  Outcome outcome = Outcome::NothingToSetAside;
  std::string why;  // could-not: what the file system said
  friend bool operator==(const SetAside&, const SetAside&) = default;
};

// The set-aside's instant: milliseconds since 1970, or the smallest number before 1970.
std::int64_t set_aside_stamp(std::optional<std::int64_t> wall_clock_ms);

// The blocking step, with the login's own folder under the scans folder (none: nobody is
// signed in): waits for a re-tag's or an upload's hold of the slot to end (at most 10 s), takes
// the slot for the job, reads the set-aside's instant from `stamp`, sets the ledger aside, lets
// the slot go.
SetAside set_aside_step(pexa_scan::Scans& scans, pexa_upload::engine::Uploads& uploads,
                        const std::optional<std::filesystem::path>& login_folder, std::int64_t job,
                        const std::function<std::int64_t()>& stamp,
                        const std::function<void(std::chrono::milliseconds)>& sleep = {});

}  // namespace pexa_upload::board
