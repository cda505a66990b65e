#include "scan/attach.hpp"

#include <map>
#include <tuple>
#include <vector>

#include "scan/paths.hpp"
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

pexa_core::Result<PhotoIndex, std::string> attach_sources(const fs::path& scan_dir, PhotoIndex index) {
  auto read = read_catalog_kept(scan_dir);
  if (!read) return err(std::move(read).error());
  return attach_sources(scan_dir, read.value().get(), std::move(index));
}

pexa_core::Result<PhotoIndex, std::string> attach_sources(const fs::path& scan_dir, const Catalog* read, PhotoIndex index) {
  if (!read) return index;
  const Catalog& catalog = *read;

  if (catalog.sources.empty()) {
    const auto record = pexa_store::scan::read_scan_file(scan_dir);
    if (!record) return err(std::string(kNoScan));
    std::erase_if(index, [&](const auto& row) { return !catalog.under_a_root(record->folder / row.first); });
    return index;
  }

  // Candidates by photo, each in key order.
  std::map<std::string, std::vector<std::pair<const std::string*, const SourceEntry*>>> photos;
  for (const auto& [key, s] : catalog.sources)
    if (!s.held && catalog.under_a_root(s.path) && index.contains(key)) photos[s.photo].emplace_back(&key, &s);

  PhotoIndex out;
  for (const auto& [photo, candidates] : photos) {
    // A photo with one file takes it; only a choice between files looks at them.
    const std::string* best_key = candidates.front().first;
    std::tuple<bool, bool, bool, std::string_view> best;
    for (std::size_t i = 0; candidates.size() > 1 && i < candidates.size(); ++i) {
      const auto& [key, s] = candidates[i];
      const PhotoRow& row = index.at(*key);
      const std::tuple<bool, bool, bool, std::string_view> rank{
          unusable(*s), !row.meta.ok(), !std::holds_alternative<pexa_core::photo::CodeState::Decoded>(row.code.arm), *key};
      if (i == 0 || rank < best) {
        best = rank;
        best_key = key;
      }
    }
    // Each file is one photo's candidate only: its row moves over, not copied.
    auto node = index.extract(*best_key);
    node.key() = photo;
    node.mapped().id = photo;
    node.mapped().physical_id = *best_key;
    out.insert(std::move(node));
  }
  return out;
}

PhotoSources::PhotoSources(const Catalog& catalog) {
  for (const auto& [key, s] : catalog.sources)
    if (!s.held && catalog.under_a_root(s.path)) by_photo_[s.photo].push_back(&s);
}

const std::vector<const SourceEntry*>& PhotoSources::of(const std::string& photo) const {
  static const std::vector<const SourceEntry*> none;
  const auto at = by_photo_.find(photo);
  return at == by_photo_.end() ? none : at->second;
}

std::optional<SourceEntry> source_for_photo(const Catalog& catalog, const std::string& photo) {
  return source_for_photo(PhotoSources(catalog), photo);
}

std::optional<SourceEntry> source_for_photo(const PhotoSources& sources, const std::string& photo) {
  const SourceEntry* best = nullptr;
  bool best_unusable = true;
  for (const SourceEntry* s : sources.of(photo)) {
    const bool u = unusable(*s);
    if (!best || std::make_pair(u, paths::components(s->path)) < std::make_pair(best_unusable, paths::components(best->path))) {
      best = s;
      best_unusable = u;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

}  // namespace pexa_scan::sources
