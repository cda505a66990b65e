#include "scan/attach.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "scan/kept_jobs.hpp"
#include "scan/paths.hpp"
#include "scan/spread.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_scan::sources {

namespace fs = std::filesystem;
using pexa_core::err;
using pexa_store::scan::PhotoIndex;
using pexa_store::scan::PhotoRow;

namespace {

// A source whose file cannot be had now: not found by the last walk, or its path (followed
// through links) does not answer, or answers with a folder.
bool unusable(const SourceEntry& s) {
  if (!s.available) return true;
  std::error_code ec;
  const fs::file_status st = fs::status(s.path, ec);
  return ec || !fs::exists(st) || fs::is_directory(st);
}

}  // namespace

namespace {

// Each row that attaching the index keeps, in photo order, with the photo it stands for and
// whether it is taken from a file chosen for that photo (its id then becomes the photo's, its file's
// key its `physical_id`) or stands as it is.
using Take = std::function<void(const std::string& photo, const PhotoIndex::value_type& row, bool chosen)>;

pexa_core::Status<std::string> each_attached(const fs::path& scan_dir, const Catalog* read, const PhotoIndex& index,
                                             bool* looked_further, const Take& take) {
  if (!read) {
    for (const auto& row : index) take(row.first, row, false);
    return pexa_core::Unit{};
  }
  const Catalog& catalog = *read;

  if (catalog.sources.empty()) {
    if (looked_further) *looked_further = true;
    const auto record = pexa_store::scan::read_scan_file(scan_dir);
    if (!record) return err(std::string(kNoScan));
    for (const auto& row : index)
      if (catalog.under_a_root(record->folder / row.first)) take(row.first, row, false);
    return pexa_core::Unit{};
  }

  // The sources the index has a row for, found by walking the catalog and the index side by side
  // (both in key order) rather than looking each key up in the index.
  struct Candidate {
    const std::string* photo;
    PhotoIndex::const_iterator row;
    const SourceEntry* source;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(std::min(catalog.sources.size(), index.size()));
  auto row = index.begin();
  for (const auto& [key, s] : catalog.sources) {
    while (row != index.end() && row->first < key) ++row;
    if (row == index.end()) break;
    if (row->first == key && !s.held && catalog.under_a_root(s.path)) candidates.push_back({&s.photo, row, &s});
  }
  // By photo, each photo's candidates kept in key order. A catalog's photos mostly come in the order
  // of their files' keys already, and then nothing is sorted.
  const auto by_photo = [](const Candidate& a, const Candidate& b) { return *a.photo < *b.photo; };
  if (!std::is_sorted(candidates.begin(), candidates.end(), by_photo))
    std::stable_sort(candidates.begin(), candidates.end(), by_photo);

  for (auto first = candidates.begin(); first != candidates.end();) {
    const std::string& photo = *first->photo;
    const auto last = std::find_if(first, candidates.end(), [&](const Candidate& c) { return *c.photo != photo; });
    // A photo with one file takes it; only a choice between files looks at them.
    auto best = first;
    std::tuple<bool, bool, bool, std::string_view> best_rank;
    if (looked_further && last - first > 1) *looked_further = true;
    for (auto c = first; last - first > 1 && c != last; ++c) {
      const PhotoRow& r = c->row->second;
      const std::tuple<bool, bool, bool, std::string_view> rank{
          unusable(*c->source), !r.meta.ok(), !std::holds_alternative<pexa_core::photo::CodeState::Decoded>(r.code.arm),
          c->row->first};
      if (c == first || rank < best_rank) {
        best_rank = rank;
        best = c;
      }
    }
    take(photo, *best->row, true);
    first = last;
  }
  return pexa_core::Unit{};
}

}  // namespace

pexa_core::Result<PhotoIndex, std::string> attach_sources(const fs::path& scan_dir, const PhotoIndex& index) {
  auto read = read_catalog_kept(scan_dir);
  if (!read) return err(std::move(read).error());
  return attach_sources(scan_dir, read.value().get(), index);
}

namespace {

// Rows copied in one go, and the runs a thread of its own is worth: a season's eighty thousand
// rows took a fifth of the sheet's read after a scan on one thread.
constexpr std::size_t kCopiesARun = 2'048;
constexpr std::size_t kCopyRunsAThread = 4;

}  // namespace

pexa_core::Result<PhotoIndex, std::string> attach_sources(const fs::path& scan_dir, const Catalog* read,
                                                           const PhotoIndex& index, bool* looked_further) {
  if (!read) return index;
  // Only the chosen file's row is copied. The rows kept are found first; their copies are made in
  // runs on a few threads, each run into an index of its own, whose entries are then moved over
  // one after another. The photos come in order, so each goes in at the end.
  struct Kept {
    const std::string* photo;
    const PhotoIndex::value_type* row;
    bool chosen;
  };
  std::vector<Kept> kept;
  kept.reserve(index.size());
  auto each = each_attached(scan_dir, read, index, looked_further, [&](const std::string& photo, const auto& row, bool chosen) {
    kept.push_back({&photo, &row, chosen});
  });
  if (!each) return err(std::move(each).error());
  std::vector<PhotoIndex> runs((kept.size() + kCopiesARun - 1) / kCopiesARun);
  spread_runs(
      kept.size(), kCopiesARun,
      [&](std::size_t begin, std::size_t end) {
        PhotoIndex& into = runs[begin / kCopiesARun];
        for (std::size_t i = begin; i < end; ++i) {
          const Kept& k = kept[i];
          PhotoRow copy = k.row->second;
          if (k.chosen) {
            copy.id = *k.photo;
            copy.physical_id = k.row->first;
          }
          into.emplace_hint(into.end(), *k.photo, std::move(copy));
        }
      },
      kCopyRunsAThread);
  PhotoIndex out;
  for (auto& run : runs)
    while (!run.empty()) out.insert(out.end(), run.extract(run.begin()));
  return out;
}

pexa_core::Result<std::vector<AttachedRow>, std::string> attached_rows(const fs::path& scan_dir, const PhotoIndex& index) {
  auto read = read_catalog_kept(scan_dir);
  if (!read) return err(std::move(read).error());
  std::vector<AttachedRow> out;
  auto each = each_attached(scan_dir, read.value().get(), index, nullptr,
                            [&](const std::string& photo, const auto& row, bool) { out.push_back({photo, &row.second}); });
  if (!each) return err(std::move(each).error());
  return out;
}

PhotoSources::PhotoSources(const Catalog& catalog) {
  by_photo_.reserve(catalog.sources.size());
  for (const auto& entry : catalog.sources)
    if (!entry.second.held && catalog.under_a_root(entry.second.path)) by_photo_.push_back(&entry);
  // A catalog's photos mostly come in the order of their files' keys already, and then nothing
  // is sorted.
  const auto by_photo = [](const Entry* a, const Entry* b) { return a->second.photo < b->second.photo; };
  if (!std::is_sorted(by_photo_.begin(), by_photo_.end(), by_photo))
    std::stable_sort(by_photo_.begin(), by_photo_.end(), by_photo);
}

std::span<const PhotoSources::Entry* const> PhotoSources::of(std::string_view photo) const {
  std::size_t from = 0;
  return of(photo, from);
}

std::span<const PhotoSources::Entry* const> PhotoSources::of(std::string_view photo, std::size_t& from) const {
  const auto before = [&](const Entry* s) { return std::string_view(s->second.photo) < photo; };
  if (from > by_photo_.size() || (from > 0 && !before(by_photo_[from - 1]))) from = 0;
  auto first = by_photo_.begin() + static_cast<std::ptrdiff_t>(from);
  // Most photos have their entries right where the last one's ended.
  if (first != by_photo_.end() && before(*first)) first = std::partition_point(first, by_photo_.end(), before);
  auto last = first;
  while (last != by_photo_.end() && (*last)->second.photo == photo) ++last;
  from = static_cast<std::size_t>(last - by_photo_.begin());
  return {first, last};
}

namespace {

// Gathered sources with the catalog they point into.
struct KeptSources {
  std::shared_ptr<const Catalog> catalog;
  PhotoSources sources;
};

}  // namespace

std::shared_ptr<const PhotoSources> photo_sources_kept(const fs::path& scan_dir, const std::shared_ptr<const Catalog>& catalog) {
  static KeptJobs<KeptSources> kept;
  const std::string job = scan_dir.string();
  auto found = kept.find(job, [&](const KeptSources& k) { return k.catalog == catalog; });
  if (!found) {
    found = std::make_shared<const KeptSources>(KeptSources{catalog, PhotoSources(*catalog)});
    kept.keep(job, found);
  }
  return std::shared_ptr<const PhotoSources>(found, &found->sources);
}

std::optional<SourceEntry> source_for_photo(const Catalog& catalog, const std::string& photo) {
  std::size_t from = 0;
  const SourceEntry* chosen = source_entry_for_photo(PhotoSources(catalog), photo, from);
  if (!chosen) return std::nullopt;
  return *chosen;
}

const SourceEntry* source_entry_for_photo(const PhotoSources& sources, std::string_view photo, std::size_t& from) {
  const auto of = sources.of(photo, from);
  if (of.empty()) return nullptr;
  // A photo's only source is its source, usable or not: a file is looked at only to choose.
  if (of.size() == 1) return &of.front()->second;
  const SourceEntry* best = nullptr;
  bool best_unusable = true;
  for (const auto* entry : of) {
    const SourceEntry* s = &entry->second;
    const bool u = unusable(*s);
    if (!best || std::make_pair(u, paths::components(s->path)) < std::make_pair(best_unusable, paths::components(best->path))) {
      best = s;
      best_unusable = u;
    }
  }
  return best;
}

}  // namespace pexa_scan::sources
