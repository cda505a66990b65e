#pragma once
// The placement read of a job for its photo sheet: every file of the job's scan directory read
// afresh, folded into the placement inputs, filed through the matching pass, with each photo's
// source paths. No unreadable file stops it: an unreadable index or hidden record draws no
// photos; an unreadable calibration, decisions or screens journal reads as empty and is named.
// Blocking; reads only.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ahead.hpp"
#include "scan/calibration_view.hpp"
#include "scan/catalog.hpp"
#include "scan/matching_pass.hpp"
#include "scan/scan_state.hpp"

namespace pexa_scan {

// The job's photo table (`read_photo_table`) read on a thread of its own.
using PhotoTableRead = pexa_core::Result<std::shared_ptr<const PhotoTable>, std::string>;
using PhotoTableAhead = pexa_platform::Ahead<PhotoTableRead>;

// What the command hands the read: everything that needed awaiting, gathered first.
struct SheetRequest {
  DeviceJournals journals;
  std::filesystem::path scan_dir;
  std::int64_t job = 0;
  // The job's names and codes as opened for this read, with the re-tag-owed flag set.
  RosterState roster;
  Lookups lookups;
  // Where set, the table of `scan_dir` as read beside the gathering (`read_photo_table_ahead`),
  // taken in place of reading it here: it needs none of what was awaited.
  std::shared_ptr<PhotoTableAhead> table;
  // A scan of this job holds the slot now.
  bool running = false;
  // Where set, the names and codes as opened beside the gathering (nothing before the matching
  // needs them, and they need none of what was awaited), taken in place of `roster`, with
  // `re_reading_owed` set on what they give.
  std::shared_ptr<pexa_platform::Ahead<RosterState>> roster_ahead;
  bool re_reading_owed = false;
};

struct SheetParts {
  ScanStateDto state;
  assign::PhotosView photos;
  calibration::CalibrationView calibration;
  // The photo table would not build and "hidden.jsonl" alone will not read either.
  bool hidden_unreadable = false;
  // The operator's journals that would not read and were taken as empty: "calibration",
  // "decisions", "screens", in that order.
  std::vector<std::string> unread;
};

// The message kept for diagnostics when the hidden record is to blame.
inline constexpr std::string_view kHiddenUnreadable =
    "the record of hidden photos in this job's scan directory will not read, so the job draws no photos and its "
    "photos are not written or uploaded";

// The message kept for diagnostics when an operator's journal will not read ("calibration",
// "decisions" or "screens").
std::string journal_unreadable(std::string_view journal);

// The job's photo index joined to its source catalog and hidden set, or the first failure. The
// table is shared and never changes: while the job's index, catalog and hidden photos read as
// they did, and no photo's file was chosen by whether it answers, the same table answers again.
pexa_core::Result<std::shared_ptr<const PhotoTable>, std::string> read_photo_table(const std::filesystem::path& scan_dir);
// The same, with the job's catalog as the caller read it through the copy kept of it (null: there
// is none): the table is the one made from that very catalog.
pexa_core::Result<std::shared_ptr<const PhotoTable>, std::string> read_photo_table(
    const std::filesystem::path& scan_dir, std::shared_ptr<const sources::Catalog> catalog);

// The table of `rows`, just put in place as the job's index (the very rows `read_photos_kept`
// answers for its bytes), begun now on a thread of its own: a reader of the job's table that finds
// the same index waits for it rather than making its own beside it.
void begin_photo_table(const std::filesystem::path& scan_dir, std::shared_ptr<const pexa_store::scan::PhotoIndex> rows);

// `read_photo_table` of `scan_dir` begun now on a thread of its own, for a `SheetRequest`.
std::shared_ptr<PhotoTableAhead> read_photo_table_ahead(const std::filesystem::path& scan_dir);

SheetParts photo_sheet_blocking(SheetRequest request);

// The sheet of a job with nothing read.
SheetParts empty_sheet();

// The physical files of one photo: unheld entries for it that lie inside one of the roots, in the
// catalog's order.
std::vector<std::filesystem::path> source_paths_of(const sources::Catalog& catalog, const std::string& photo);

}  // namespace pexa_scan
