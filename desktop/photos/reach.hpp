#pragma once
// What every photo command looks up first: the signed-in account, the press instant and the job's
// scan directory under the account's folder.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "desktop/command.hpp"
#include "desktop/rosters.hpp"

namespace pexa_desktop::photos {

std::optional<roster::AccountHandle> account_of(const App& app);

// The wall clock in milliseconds since 1970; before 1970, the smallest instant.
std::int64_t now_ms();

std::filesystem::path scan_dir_of(const App& app, const roster::AccountHandle& account, std::int64_t job);

}  // namespace pexa_desktop::photos
