#include "scan/sheet.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <optional>
#include <set>

#include "platform/ahead.hpp"
#include "scan/attach.hpp"
#include "scan/kept_jobs.hpp"
#include "scan/let_go.hpp"
#include "scan/paths.hpp"
#include "scan/spread.hpp"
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

// The calibration view reads neither the names and codes nor what the matching pass makes of the
// photos: it is made on a thread of its own while the names and codes (where `opening` opens them)
// are waited for and the photos are filed (at a season's photos a tenth of the sheet's read).
SheetParts fold(const PhotoTable& table, const std::vector<pexa_store::scan::OperatorInput>& inputs,
                const std::vector<Decision>& decisions, const std::vector<pexa_store::scan::ScreenLine>& screens,
                SheetRequest& request, pexa_platform::Ahead<RosterState>* opening = nullptr) {
  SheetParts parts;
  const auto placement = placement_inputs(table, inputs, screens, request.journals);
  const std::int64_t job = request.job;
  const DeviceJournals& journals = request.journals;
  const Lookups& lookups = request.lookups;
  pexa_platform::Ahead<calibration::CalibrationView> calibrating("sheet-calibration", [&] {
    return calibration::view(job, table.all, journals, placement, lookups.device_names, lookups.url_base);
  });
  if (opening) {
    request.roster = std::move(opening->get());
    request.roster.re_reading_owed = request.re_reading_owed;
  }
  parts.photos = matching_pass(job, table, journals, placement, request.roster, decisions, lookups);
  parts.calibration = std::move(calibrating.get());
  return parts;
}

}  // namespace

std::string journal_unreadable(std::string_view journal) {
  return "the " + std::string(journal) +
         " journal in this job's scan directory will not read, so the job's photos are drawn as though it were empty";
}

namespace {

// The table of the index's rows attached to the catalog, with the hidden photos as read (their
// fault is answered after the attaching's own).
pexa_core::Result<PhotoTable, std::string> table_of(const std::filesystem::path& scan_dir, const sources::Catalog* catalog,
                                                    const pexa_store::scan::PhotoIndex& index,
                                                    pexa_core::Result<std::set<std::string>, pexa_store::scan::JournalFault> hidden,
                                                    bool* looked_further = nullptr) {
  auto attached = sources::attach_sources(scan_dir, catalog, index, looked_further);
  if (!attached.ok()) return pexa_core::err(std::move(attached.error()));
  if (!hidden.ok()) return pexa_core::err(hidden.error().text());
  return PhotoTable::of(std::move(*attached), std::move(*hidden));
}

// A table with the index and the catalog it was made from. Holding them keeps those alive, so a
// kept pointer equal to a fresh read's is the same read.
struct MadeTable {
  std::shared_ptr<const pexa_store::scan::PhotoIndex> index;
  std::shared_ptr<const sources::Catalog> catalog;
  PhotoTable table;
};

KeptJobs<MadeTable>& kept_tables() {
  static KeptJobs<MadeTable> kept;
  return kept;
}

// The table the last scan began of the index it had just put in place: its job, the index's
// address, and the making, which ends once the table is made and, where it may be, kept. One scan
// runs at a time, so one making is looked for. It is not held here: the scan hands it over to be
// let go of, which waits for it to end, so that no thread of it is left unjoined.
struct BegunTables {
  std::mutex lock;
  std::string job;
  const pexa_store::scan::PhotoIndex* index = nullptr;
  std::weak_ptr<pexa_platform::Ahead<bool>> making;
};

BegunTables& begun_tables() {
  static BegunTables begun;
  return begun;
}

// The scan's hold on its making: let go of only once the making has ended, so that a reader can
// find it until then.
struct HeldMaking {
  std::shared_ptr<pexa_platform::Ahead<bool>> making;
  explicit HeldMaking(std::shared_ptr<pexa_platform::Ahead<bool>> m) : making(std::move(m)) {}
  HeldMaking(HeldMaking&&) = default;
  HeldMaking& operator=(HeldMaking&&) = default;
  ~HeldMaking() {
    if (making) (void)making->wait();
  }
};

// Waits for the table a scan began of this very index, if any.
void wait_for_begun(const std::string& job, const pexa_store::scan::PhotoIndex* index) {
  std::shared_ptr<pexa_platform::Ahead<bool>> making;
  {
    BegunTables& begun = begun_tables();
    const std::lock_guard hold(begun.lock);
    if (begun.job != job || begun.index != index) return;
    making = begun.making.lock();
    if (!making) return;
  }
  (void)making->wait();
}

// A table made from the same reads of the index and the catalog, with the same hidden photos, is
// handed out again rather than made afresh. `begun`: this is the making a scan began.
pexa_core::Result<std::shared_ptr<const PhotoTable>, std::string> table_kept(
    const std::filesystem::path& scan_dir, std::shared_ptr<const pexa_store::scan::PhotoIndex> index,
    std::shared_ptr<const sources::Catalog> catalog, bool begun = false) {
  auto hidden = pexa_store::scan::read_hidden(scan_dir);
  KeptJobs<MadeTable>& kept = kept_tables();
  const std::string job = scan_dir.string();
  const auto made_from_these = [&](const MadeTable& m) {
    return m.index == index && m.catalog == catalog && m.table.hidden == *hidden;
  };
  // A reader of the index a scan is making the table of waits for it, and then finds it kept.
  if (!begun) wait_for_begun(job, index.get());
  if (hidden.ok())
    if (auto found = kept.find(job, made_from_these)) return std::shared_ptr<const PhotoTable>(found, &found->table);
  bool looked_further = false;
  auto table = table_of(scan_dir, catalog.get(), *index, std::move(hidden), &looked_further);
  if (!table.ok()) return pexa_core::err(std::move(table.error()));
  auto made = std::make_shared<const MadeTable>(MadeTable{std::move(index), std::move(catalog), std::move(*table)});
  // Rows that hang on whether files answer now are made again at the next read.
  if (!looked_further) kept.keep(job, made);
  return std::shared_ptr<const PhotoTable>(made, &made->table);
}

}  // namespace

// The index and the catalog are read through the copies kept of them.
pexa_core::Result<std::shared_ptr<const PhotoTable>, std::string> read_photo_table(const std::filesystem::path& scan_dir) {
  const auto index = pexa_store::scan::read_photos_kept(scan_dir);
  if (!index.ok()) return pexa_core::err(index.error().text());
  auto catalog = sources::read_catalog_kept(scan_dir);
  if (!catalog.ok()) return pexa_core::err(std::move(catalog.error()));
  return table_kept(scan_dir, *index, std::move(*catalog));
}

pexa_core::Result<std::shared_ptr<const PhotoTable>, std::string> read_photo_table(
    const std::filesystem::path& scan_dir, std::shared_ptr<const sources::Catalog> catalog) {
  const auto index = pexa_store::scan::read_photos_kept(scan_dir);
  if (!index.ok()) return pexa_core::err(index.error().text());
  return table_kept(scan_dir, *index, std::move(catalog));
}

void begin_photo_table(const std::filesystem::path& scan_dir, std::shared_ptr<const pexa_store::scan::PhotoIndex> rows) {
  const pexa_store::scan::PhotoIndex* index = rows.get();
  // The rows are held only while the table is made (the table kept holds them after).
  auto making = std::make_shared<pexa_platform::Ahead<bool>>("begun-table", [scan_dir, rows = std::move(rows)]() mutable {
    auto these = std::move(rows);
    auto catalog = sources::read_catalog_kept(scan_dir);
    if (catalog.ok()) (void)table_kept(scan_dir, std::move(these), std::move(*catalog), true);
    return true;
  });
  {
    BegunTables& begun = begun_tables();
    const std::lock_guard hold(begun.lock);
    begun.making = making;
    begun.job = scan_dir.string();
    begun.index = index;
  }
  let_go(HeldMaking(std::move(making)));
}

std::shared_ptr<PhotoTableAhead> read_photo_table_ahead(const std::filesystem::path& scan_dir) {
  return std::make_shared<PhotoTableAhead>("sheet-table", [scan_dir] { return read_photo_table(scan_dir); });
}

// Photos whose source paths one thread looks up in one go, and the runs a thread of its own is
// worth: a season's photos' paths took a twentieth of the sheet's read on one thread.
constexpr std::size_t kPathsARun = 1'024;
constexpr std::size_t kPathRunsAThread = 4;

SheetParts photo_sheet_blocking(SheetRequest request) {
  const auto& dir = request.scan_dir;
  static const PhotoTable none;
  std::shared_ptr<const PhotoTable> read;
  bool hidden_unreadable = false;
  if (auto t = request.table ? std::move(request.table->get()) : read_photo_table(dir); t.ok())
    read = std::move(*t);
  else
    hidden_unreadable = !pexa_store::scan::read_hidden(dir).ok();
  const PhotoTable& table = read ? *read : none;
  // Each photo's sources are gathered from the catalog while the photos are filed; only their
  // paths wait for the filing.
  pexa_platform::Ahead<std::shared_ptr<const sources::PhotoSources>> gathered(
      "sheet-sources", [&dir]() -> std::shared_ptr<const sources::PhotoSources> {
        auto catalog = sources::read_catalog_kept(dir);
        if (!catalog.ok() || !*catalog) return nullptr;
        return sources::photo_sources_kept(dir, *catalog);
      });

  std::vector<std::string> unread;
  const auto inputs = lines_or_none(pexa_store::scan::read_inputs(dir), "calibration", unread);
  const auto decisions = lines_or_none(pexa_store::scan::read_decisions(dir), "decisions", unread);
  const auto screens = lines_or_none(pexa_store::scan::read_screens(dir), "screens", unread);

  // At a season's names the sealed roster takes about as long to open as the index and the
  // catalog to read: where it is opened beside, it is waited for only at the matching.
  SheetParts parts = fold(table, inputs, decisions, screens, request, request.roster_ahead.get());
  parts.state = scan_state_of(dir, table, request.running);
  parts.hidden_unreadable = hidden_unreadable;
  parts.unread = std::move(unread);

  if (const auto& by_photo = gathered.get()) {
    // The entries come in photo id order, as the sources are gathered: each photo's are looked
    // for from where the last one's ended, in runs of photos spread over a few threads.
    auto& photos = parts.photos.photos;
    spread_runs(
        photos.size(), kPathsARun,
        [&](std::size_t begin, std::size_t end) {
          std::size_t from = 0;
          for (std::size_t i = begin; i < end; ++i) {
            auto& p = photos[i];
            p.source_paths.clear();
            for (const auto* s : by_photo->of(p.id, from)) p.source_paths.push_back(paths::display_text(s->second.path));
          }
        },
        kPathRunsAThread);
  }
  return parts;
}

SheetParts empty_sheet() {
  SheetRequest nothing;
  return fold({}, {}, {}, {}, nothing);
}

std::vector<std::filesystem::path> source_paths_of(const sources::Catalog& catalog, const std::string& photo) {
  const sources::PhotoSources by_photo(catalog);
  std::vector<std::filesystem::path> out;
  for (const auto* s : by_photo.of(photo)) out.push_back(s->second.path);
  return out;
}

}  // namespace pexa_scan
