#include "upload/board/set_aside.hpp"

#include <limits>

#include "scan/bind.hpp"

namespace pexa_upload::board {

namespace fs = std::filesystem;
using pexa_upload::engine::Uploads;

std::int64_t set_aside_stamp(std::optional<std::int64_t> wall_clock_ms) {
  return wall_clock_ms.value_or(std::numeric_limits<std::int64_t>::min());
}

SetAside set_aside_step(pexa_scan::Scans& scans, Uploads& uploads, const std::optional<fs::path>& login_folder,
                        std::int64_t job, const std::function<std::int64_t()>& stamp,
                        const std::function<void(std::chrono::milliseconds)>& sleep) {
  if (!login_folder) return {SetAside::Outcome::NoLogin, {}};
  scans.wait_for_slot(sleep);
  auto hold = scans.hold(job, pexa_scan::Purpose::Change);
  if (!hold) return {SetAside::Outcome::AScanIsRunning, {}};
  auto handle = uploads.ledger_for(pexa_scan::sources::scan_directory(*login_folder, job));
  auto moved = handle->set_aside(stamp());
  if (!moved) return {SetAside::Outcome::CouldNot, moved.error().message()};
  return {*moved ? SetAside::Outcome::SetAside : SetAside::Outcome::NothingToSetAside, {}};
}

}  // namespace pexa_upload::board
