#include "scan/sheet.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "scan/attach.hpp"
#include "scan/paths.hpp"
#include "store/scan/calibration_inputs.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/screens.hpp"

namespace pexa_scan {

namespace {

// The journal's lines, or none with its name kept where it will not read.
template <class T>
std::vector<T> lines_or_none(pexa_store::scan::JournalRead<T> read, std::string_view file, std::vector<std::string>& unread) {
  if (read.ok()) return std::move(*read);
  unread.emplace_back(file);
  return {};
}

SheetParts fold(const PhotoTable& table, const std::vector<pexa_store::scan::OperatorInput>& inputs,
                const std::vector<Decision>& decisions, const std::vector<pexa_store::scan::ScreenLine>& screens,
                const SheetRequest& request) {
  SheetParts parts;
  const auto placement = placement_inputs(table, inputs, screens, request.journals);
  parts.photos = matching_pass(request.job, table, request.journals, placement, request.roster, decisions, request.lookups);
  parts.calibration =
      calibration::view(request.job, table.all, request.journals, placement, request.lookups.device_names,
                        request.lookups.url_base);
  return parts;
}

}  // namespace

std::string journal_unreadable(std::string_view journal) {
  return "the " + std::string(journal) +
         " journal in this job's scan directory will not read, so the job's photos are drawn as though it were empty";
}

namespace {

pexa_core::Result<PhotoTable, std::string> table_of(const std::filesystem::path& scan_dir, const sources::Catalog* catalog,
                                                    const pexa_store::scan::PhotoIndex& index, bool* looked_further) {
  auto attached = sources::attach_sources(scan_dir, catalog, index, looked_further);
  if (!attached.ok()) return pexa_core::err(std::move(attached.error()));
  auto hidden = pexa_store::scan::read_hidden(scan_dir);
  if (!hidden.ok()) return pexa_core::err(hidden.error().text());
  return PhotoTable::of(std::move(*attached), std::move(*hidden));
}

// The tables made lately, one a job, with the index and the catalog each was made from. Holding
// them keeps those alive, so a kept pointer equal to a fresh read's is the same read. A person
// looks at one job at a time; the second is the one looked at before.
class KeptTables {
 public:
  std::shared_ptr<const PhotoTable> find(const std::string& dir, const std::shared_ptr<const pexa_store::scan::PhotoIndex>& index,
                                         const std::shared_ptr<const sources::Catalog>& catalog,
                                         const std::set<std::string>& hidden) {
    std::lock_guard hold(lock_);
    for (auto& k : kept_)
      if (k.dir == dir && k.index == index && k.catalog == catalog && k.table->hidden == hidden) {
        k.asked = ++asks_;
        return k.table;
      }
    return nullptr;
  }
  void keep(std::string dir, std::shared_ptr<const pexa_store::scan::PhotoIndex> index, std::shared_ptr<const sources::Catalog> catalog,
            std::shared_ptr<const PhotoTable> table) {
    std::lock_guard hold(lock_);
    std::erase_if(kept_, [&](const Kept& k) { return k.dir == dir; });
    if (kept_.size() >= kKept)
      kept_.erase(std::min_element(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) { return a.asked < b.asked; }));
    kept_.push_back({std::move(dir), std::move(index), std::move(catalog), std::move(table), ++asks_});
  }

 private:
  static constexpr std::size_t kKept = 2;
  struct Kept {
    std::string dir;
    std::shared_ptr<const pexa_store::scan::PhotoIndex> index;
    std::shared_ptr<const sources::Catalog> catalog;
    std::shared_ptr<const PhotoTable> table;
    std::uint64_t asked = 0;
  };
  std::mutex lock_;
  std::vector<Kept> kept_;
  std::uint64_t asks_ = 0;
};

KeptTables& kept_tables() {
  static KeptTables kept;
  return kept;
}

}  // namespace

// The index and the catalog are read through the copies kept of them; a table made from the same
// reads, with the same hidden photos, is handed out again rather than made afresh.
pexa_core::Result<std::shared_ptr<const PhotoTable>, std::string> read_photo_table(const std::filesystem::path& scan_dir) {
  const auto index = pexa_store::scan::read_photos_kept(scan_dir);
  if (!index.ok()) return pexa_core::err(index.error().text());
  auto catalog = sources::read_catalog_kept(scan_dir);
  if (!catalog.ok()) return pexa_core::err(std::move(catalog.error()));
  const std::string dir = scan_dir.string();
  if (const auto hidden = pexa_store::scan::read_hidden(scan_dir); hidden.ok())
    if (auto kept = kept_tables().find(dir, *index, *catalog, *hidden)) return kept;
  bool looked_further = false;
  auto made = table_of(scan_dir, catalog->get(), **index, &looked_further);
  if (!made.ok()) return pexa_core::err(std::move(made.error()));
  auto table = std::make_shared<const PhotoTable>(std::move(*made));
  // Rows that hang on whether files answer now are made again at the next read.
  if (!looked_further) kept_tables().keep(dir, *index, *catalog, table);
  return table;
}

// The index is read through the copy kept of it: the table copies only the rows it takes.
pexa_core::Result<PhotoTable, std::string> read_photo_table(const std::filesystem::path& scan_dir,
                                                            const sources::Catalog* catalog) {
  const auto index = pexa_store::scan::read_photos_kept(scan_dir);
  if (!index.ok()) return pexa_core::err(index.error().text());
  return table_of(scan_dir, catalog, **index, nullptr);
}

SheetParts photo_sheet_blocking(SheetRequest request) {
  const auto& dir = request.scan_dir;
  static const PhotoTable none;
  std::shared_ptr<const PhotoTable> read;
  bool hidden_unreadable = false;
  if (auto t = read_photo_table(dir); t.ok())
    read = std::move(*t);
  else
    hidden_unreadable = !pexa_store::scan::read_hidden(dir).ok();
  const PhotoTable& table = read ? *read : none;

  std::vector<std::string> unread;
  const auto inputs = lines_or_none(pexa_store::scan::read_inputs(dir), "calibration", unread);
  const auto decisions = lines_or_none(pexa_store::scan::read_decisions(dir), "decisions", unread);
  const auto screens = lines_or_none(pexa_store::scan::read_screens(dir), "screens", unread);

  SheetParts parts = fold(table, inputs, decisions, screens, request);
  parts.state = scan_state_of(dir, table, request.running);
  parts.hidden_unreadable = hidden_unreadable;
  parts.unread = std::move(unread);

  if (auto catalog = sources::read_catalog_kept(dir); catalog.ok() && *catalog) {
    const sources::PhotoSources by_photo(**catalog);
    for (auto& p : parts.photos.photos) {
      p.source_paths.clear();
      for (const auto* s : by_photo.of(p.id)) p.source_paths.push_back(paths::display_text(s->path));
    }
  }
  return parts;
}

SheetParts empty_sheet() { return fold({}, {}, {}, {}, SheetRequest{}); }

std::vector<std::filesystem::path> source_paths_of(const sources::Catalog& catalog, const std::string& photo) {
  const sources::PhotoSources by_photo(catalog);
  std::vector<std::filesystem::path> out;
  for (const auto* s : by_photo.of(photo)) out.push_back(s->path);
  return out;
}

}  // namespace pexa_scan
