#pragma once
// The file step of one owed re-tag (scan/retag.hpp): the job's stale readings read again against
// the names and codes opened with the owed key, each photo judged by its first header as the
// commit ledger keeps it.
#include <filesystem>

#include "scan/retag.hpp"
#include "scan/watcher.hpp"

namespace pexa_commit {

// Where a re-tag finds the job's scan directory and its sealed names and codes.
struct RetagFolders {
  std::filesystem::path scans;
  std::filesystem::path rosters;
};

// No scan state where the owed login is not an account handle or the job's "scan.json" will not
// read; otherwise the job's stale readings, and those of its last finished scan held aside, read
// again against the names and codes opened with the owed key. Blocking.
pexa_scan::RetagStep retag_step(const RetagFolders& folders, const pexa_scan::PhotoIo& reader,
                                const pexa_scan::OwedRetag& owed);

}  // namespace pexa_commit
