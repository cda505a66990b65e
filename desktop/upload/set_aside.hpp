#pragma once
// "set_aside_upload_record": gives a job's unreadable "upload.jsonl" a new name beside itself,
// under the machine's one slot, so that the job's ledger reads empty and the job is held no more.
// And the upload engine's state as the application keeps it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/command.hpp"
#include "desktop/dto.hpp"
#include "scan/slot.hpp"
#include "upload/uploads.hpp"

namespace pexa_desktop::upload {

// The upload engine, made on first use over the "Scans" data folder.
std::shared_ptr<pexa_upload::engine::Uploads> uploads_state(const App& app);

struct SetAside {
  enum class Outcome { SetAside, NothingToSetAside, AScanIsRunning, NoLogin, CouldNot };
  Outcome outcome = Outcome::NothingToSetAside;
  std::string why;  // could-not: what the file system said
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const SetAside& s);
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

Task<SetAside> set_aside_upload_record(const Invoke& ctx, dto::JobKey job);

}  // namespace pexa_desktop::upload
