#pragma once
// Which photos a scan looks at for a phone's clock screen, and the bookkeeping of the screens it
// saw. Near each calibration pass (and an hour either side, for a camera an hour off) every body's
// 40 nearest photos within 15 minutes; on a day without a pass each body's first 10 photos.
// Camera instants are local wall-clock times written as if UTC, so a pass is compared at its
// display coordinate: its instant plus its zone minutes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "scan/steps.hpp"
#include "store/scan/photo_index.hpp"

namespace pexa_scan {

inline constexpr std::int64_t kScreenWindowMs = 900'000;
inline constexpr std::size_t kNearestPerPass = 40;
inline constexpr std::size_t kFirstPerDay = 10;

// A calibration pass of the job's device journals, as far as the choice reads it.
struct PassInstant {
  std::int64_t at_ms = 0;
  std::optional<std::int32_t> zone_minutes;
};

struct Reading {
  const pexa_store::scan::PhotoRow* row = nullptr;
  std::uint64_t distance_ms = 0;
  const pexa_core::photo::PhotoMeta* meta = nullptr;
};

// The readable photos of `body` within the window of `at_ms`, nearest first, ties by id.
std::vector<Reading> pass_readings(const pexa_store::scan::PhotoIndex& index, const std::string& body, std::int64_t at_ms);

std::set<std::string> screen_candidates(const pexa_store::scan::PhotoIndex& index, const std::vector<PassInstant>& passes);

// Appends a "seen" line for every decoded (session, body) pair the screens file does not yet
// record as seen. An unreadable screens file is answered as a note, not a failure.
pexa_core::Result<std::optional<std::string>, std::string> reconcile_screens(const std::filesystem::path& scan_dir,
                                                                             const pexa_store::scan::PhotoIndex& index,
                                                                             std::int64_t at_ms);

PhotoRefDto photo_refs_of(std::string_view url_base, std::int64_t job, const pexa_store::scan::PhotoRow& row,
                          const pexa_core::photo::PhotoMeta& meta);

}  // namespace pexa_scan
