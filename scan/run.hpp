#pragma once
// One scan of a job, from the press to its one outcome: holds the last finished scan aside,
// marks the scan as running, refreshes the catalog against the folders, compares the listing
// with the photo index (an unchanged file read to the end is not read again), runs the reading
// and tile passes, checks that no source changed meanwhile and writes the index and the scan
// state. A pause or cancel is looked at between files and at fixed stop checks.
//
// Blocking; runs on one thread and starts the passes' workers itself. Never throws: every failure
// is an arm of `Scanned`.
#include <optional>

#include "scan/catalog.hpp"
#include "scan/endings.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_scan {

inline constexpr std::string_view kRescanSources = "rescan-sources";
inline constexpr std::string_view kThumbsFolder = "thumbs";

// `catalog`: the job's catalog as the caller read it for `file` (none: the run reads it itself).
Scanned run(const RunInputs& in, pexa_store::scan::ScanFile& file, std::optional<sources::Catalog> catalog = std::nullopt);

}  // namespace pexa_scan
