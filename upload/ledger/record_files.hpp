#pragma once
// What a run's record reads of the job's scan directory, apart from its plan: the catalog
// ("sources.json") with the copies of each logical photo, the commit ledger's digests of those
// copies (read with "source-versions.json"), and the hidden photos ("hidden.jsonl"). Needing no
// plan, it may be read beside the plan, and the record built from both.
//
// Threading: `read_record_files` blocks (run it on the blocking pool); it never fails: a read
// that fails leaves its part empty or marked unreadable, as `build_frames` leaves it.
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "upload/ledger/run_record.hpp"

namespace pexa_upload::engine {

struct RecordFiles {
  CatalogView catalog;
  // The copies of each logical photo, as made from the catalog value read: one map for every
  // record read from that same value (a season's catalog lists some 80,000 copies, and the check,
  // the press's survey and the run each read it within seconds). Not changed once made.
  std::shared_ptr<std::map<std::string, std::vector<pexa_scan::sources::SourceEntry>>> copies;
  RecordedByPath recorded;
  // The rows `recorded` is taken from, where they were read (the record takes them at their first
  // use).
  std::shared_ptr<const std::vector<pexa_store::ledger::LedgerRow>> recorded_from;
  Hidden hidden;
};
RecordFiles read_record_files(const std::filesystem::path& scan_dir, const RecordedReader& recorded);

// The same read in two parts that need nothing of each other, for a caller that reads them side by
// side: the catalog and the hidden photos; the commit ledger's rows (none without a reader, or
// where they do not read). The caller hands the rows to the files as `read_record_files` does; the
// record takes the digests of each of the catalog's copies from the latest row of its path, looked
// up in the rows where they stand, at the first look that needs them (`RunRecord::recorded_digests`).
RecordFiles read_catalog_files(const std::filesystem::path& scan_dir);
std::shared_ptr<const std::vector<pexa_store::ledger::LedgerRow>> read_recorded_rows(const std::filesystem::path& scan_dir,
                                                                                    const RecordedReader& recorded);
// The commit ledger's digests of the copies, those of the latest row of each copy's path.
RecordedByPath recorded_of_copies(const std::map<std::string, std::vector<pexa_scan::sources::SourceEntry>>& copies,
                                  const std::vector<pexa_store::ledger::LedgerRow>& rows);

// The same digests by their copies' paths' keys (`path_key`; a path spelled as its own key by its
// text as it stands), for a pass that looks every copy up by its key: made straight from the copies
// and the rows, without the ordered map in between. The keys view into the copies' paths and into
// `respelled`; the copies must outlive it, and it is filled in place, not moved.
struct RecordedByKey {
  std::deque<std::string> respelled;
  std::unordered_map<std::string_view, RecordedDigests> digests;
};
void recorded_by_key_of_copies(const std::map<std::string, std::vector<pexa_scan::sources::SourceEntry>>& copies,
                               const std::vector<pexa_store::ledger::LedgerRow>& rows, RecordedByKey& out);

// The record built from the files already read: what `build_frames(input)` builds when those
// files read so.
std::shared_ptr<RunRecord> build_frames(BuildInput input, RecordFiles files);

}  // namespace pexa_upload::engine
