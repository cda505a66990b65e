#pragma once
// Attaching a job's photo index to its source catalog: one row per logical photo, taken from the
// physical file chosen as that photo's source, with the photo's id in `id` and the file's key in
// `physical_id`. Held copies, files under no attached root and rows no source names drop out.
// Reads "sources.json" (and "scan.json" for a catalog without sources) and file metadata only.
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "scan/catalog.hpp"
#include "store/scan/photo_index.hpp"

namespace pexa_scan::sources {

inline constexpr std::string_view kNoScan = "no scan";

// With no catalog the index comes back as read.
pexa_core::Result<pexa_store::scan::PhotoIndex, std::string> attach_sources(const std::filesystem::path& scan_dir,
                                                                             pexa_store::scan::PhotoIndex index);
// The same with the catalog already read (null: there is none).
pexa_core::Result<pexa_store::scan::PhotoIndex, std::string> attach_sources(const std::filesystem::path& scan_dir,
                                                                             const Catalog* catalog,
                                                                             pexa_store::scan::PhotoIndex index);

// The source chosen for one photo from the catalog alone: usable first, then by path.
std::optional<SourceEntry> source_for_photo(const Catalog& catalog, const std::string& photo);

}  // namespace pexa_scan::sources
