#pragma once
// What every photo command looks up first: the signed-in account, the press instant and the job's
// scan directory under the account's folder.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "desktop/command.hpp"
#include "desktop/rosters.hpp"
#include "scan/slot.hpp"

namespace pexa_desktop::photos {

std::optional<roster::AccountHandle> account_of(const App& app);

// The wall clock in milliseconds since 1970; before 1970, the smallest instant.
std::int64_t now_ms();

// Whether the machine's slot is held for this job by anything but its upload: the moves and the
// calibration inputs are refused while it is.
bool held_for_this_job(const pexa_scan::Scans& scans, std::int64_t job);

std::filesystem::path scan_dir_of(const App& app, const roster::AccountHandle& account, std::int64_t job);

}  // namespace pexa_desktop::photos
