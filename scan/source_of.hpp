#pragma once
// The file a photo of a job is read from, and whether that file is still the one the photo index
// describes. Both read afresh and block.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "scan/attach.hpp"
#include "scan/catalog.hpp"
#include "scan/ledgers.hpp"
#include "store/scan/photo_row.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_scan::sources {

inline constexpr std::string_view kNoAttachedSource = "photo has no attached source";

// A photo id names a file below its folder only when it is relative and no component is empty,
// "." or "..".
bool id_stays_inside(std::string_view photo);

// The photo's file: the source the catalog chooses for it; without a catalog, or with one that
// lists no sources yet, the bound folder joined with the id (the latter only inside an attached
// folder). An id that could leave its folder, or one nothing places, fails kNoAttachedSource; a
// catalog that will not read fails with its own words.
pexa_core::Result<std::filesystem::path, std::string> source_of(const std::filesystem::path& scan_dir,
                                                                const pexa_store::scan::ScanFile& scan,
                                                                const std::string& photo);

// `source_of` for many photos of one job, the catalog read and its sources gathered by photo once
// when made: a pass over a job's photos would otherwise read it, and walk all its sources, again
// for every photo.
class SourceFinder {
 public:
  SourceFinder(const std::filesystem::path& scan_dir, const pexa_store::scan::ScanFile& scan);
  // Made from a reading of the catalog already made (read_catalog_kept's answer).
  SourceFinder(const std::filesystem::path& scan_dir, const pexa_store::scan::ScanFile& scan,
               pexa_core::Result<std::shared_ptr<const Catalog>, std::string> catalog);
  SourceFinder(const SourceFinder&) = delete;
  SourceFinder& operator=(const SourceFinder&) = delete;
  pexa_core::Result<std::filesystem::path, std::string> operator()(const std::string& photo) const;
  // The same for photos asked for in id order: `from` is where the last answer's sources ended (0
  // at the start), as `PhotoSources::of` takes it, so that a walk in id order searches for none.
  pexa_core::Result<std::filesystem::path, std::string> operator()(const std::string& photo, std::size_t& from) const;

 private:
  std::filesystem::path folder_;
  pexa_core::Result<std::shared_ptr<const Catalog>, std::string> catalog_;
  std::shared_ptr<const PhotoSources> sources_;
};

// Whether `file` still holds what the row was read from: its size and modification time are the
// row's and its content stamp is the row's (a row without a stamp needs only the first two); or
// it is what this program's latest write over it left, as the commit ledger's latest row for the
// file fingerprints it (size, modification time and SHA-256). False on any failure.
bool same_file(const std::filesystem::path& scan_dir, const std::filesystem::path& file,
               const pexa_store::scan::PhotoRow& row, const ledgers::Ledgers& ledgers);

}  // namespace pexa_scan::sources
