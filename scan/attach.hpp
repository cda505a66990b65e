#pragma once
// Attaching a job's photo index to its source catalog: one row per logical photo, taken from the
// physical file chosen as that photo's source, with the photo's id in `id` and the file's key in
// `physical_id`. Held copies, files under no attached root and rows no source names drop out.
// Reads "sources.json" (and "scan.json" for a catalog without sources) and file metadata only.
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "scan/catalog.hpp"
#include "store/scan/photo_index.hpp"

namespace pexa_scan::sources {

inline constexpr std::string_view kNoScan = "no scan";

// With no catalog the index comes back as read. The index is only read: the rows that come out are
// copies, so an index kept for later reads can be handed in as it is.
pexa_core::Result<pexa_store::scan::PhotoIndex, std::string> attach_sources(const std::filesystem::path& scan_dir,
                                                                             const pexa_store::scan::PhotoIndex& index);
// The same with the catalog already read (null: there is none). `looked_further`, where given, is
// set when the rows depend on more than the index and the catalog: a photo's file chosen among
// several by whether each answers now, or a catalog without sources read against "scan.json".
pexa_core::Result<pexa_store::scan::PhotoIndex, std::string> attach_sources(const std::filesystem::path& scan_dir,
                                                                             const Catalog* catalog,
                                                                             const pexa_store::scan::PhotoIndex& index,
                                                                             bool* looked_further = nullptr);

// The rows `attach_sources` answers, without copying them: each photo's id and the index's own row
// of the file it is attached to (whose `id` is the file's key), in photo order. The rows point into
// the index, which must outlive them.
struct AttachedRow {
  std::string photo;
  const pexa_store::scan::PhotoRow* row;
};
pexa_core::Result<std::vector<AttachedRow>, std::string> attached_rows(const std::filesystem::path& scan_dir,
                                                                       const pexa_store::scan::PhotoIndex& index);

// A catalog's sources gathered by photo in one walk: each photo's unheld entries that lie inside
// a root, in key order. A pass over many photos looks each one up here rather than walking the
// whole catalog for every photo. Points into the catalog, which must outlive it.
class PhotoSources {
 public:
  // A catalog's entry with its key.
  using Entry = decltype(Catalog::sources)::value_type;
  explicit PhotoSources(const Catalog& catalog);
  // The photo's entries; none for a photo no such entry names.
  std::span<const Entry* const> of(std::string_view photo) const;
  // The same for photos asked for in id order: `from` is where the last answer ended (0 at the
  // start) and is moved on past this one's. A photo before the last is looked for from the start.
  std::span<const Entry* const> of(std::string_view photo, std::size_t& from) const;

 private:
  // By photo, each photo's in key order.
  std::vector<const Entry*> by_photo_;
};

// The sources of a catalog as this process keeps it (`read_catalog_kept`), gathered once for as
// long as the job's catalog reads as the same kept copy: the sheet, the image requests and the
// commit's look-ups of one job's files each ask for them. Holds the catalog.
std::shared_ptr<const PhotoSources> photo_sources_kept(const std::filesystem::path& scan_dir,
                                                       const std::shared_ptr<const Catalog>& catalog);

// The source chosen for one photo from the catalog alone: usable first, then by path.
std::optional<SourceEntry> source_for_photo(const Catalog& catalog, const std::string& photo);
// The same choice among gathered sources, as the entry they point into (null for none): no copy
// of it is made. `from` is as `PhotoSources::of` takes it (0 for a photo asked alone).
const SourceEntry* source_entry_for_photo(const PhotoSources& sources, std::string_view photo, std::size_t& from);

}  // namespace pexa_scan::sources
