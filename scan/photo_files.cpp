#include "scan/photo_files.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <tuple>
#include <vector>

#include "photo/images.hpp"
#include "scan/kept_jobs.hpp"
#include "scan/matching_pass.hpp"
#include "scan/sheet.hpp"
#include "scan/source_of.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_scan {

namespace fs = std::filesystem;
using pexa_photo::ImageKind;
namespace images = pexa_photo::images;
using pexa_store::scan::PhotoIndex;
using pexa_store::scan::PhotoRow;

namespace {

// The shown readable rows of a photo table by image key, in one flat table probed from the key's
// own characters: a key is a digest's hex, so its characters already spread the keys evenly. A
// season's table outgrows the processor's nearer caches; its slots are built with each one asked
// for some rows ahead, so that a large job's first image request takes no longer for each photo
// than a small job's.
class RowsByKey {
 public:
  void build(const PhotoTable& t) {
    table_ = &t;
    const std::size_t n = t.readable.size();
    std::size_t capacity = 16;
    while (capacity < 2 * n) capacity *= 2;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    slots_.assign(capacity, Slot{});
    std::vector<std::uint64_t> hashes(n);
    for (std::size_t i = 0; i < n; ++i) hashes[i] = hash(key_of(i));
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) __builtin_prefetch(&slots_[hashes[i + kAhead] >> shift_], 1);
      if (t.hidden.contains(t.readable[i]->id)) continue;
      const std::uint64_t h = hashes[i];
      // The first of two rows of one key answers for it.
      for (std::size_t at = h >> shift_;; at = (at + 1) & (capacity - 1)) {
        Slot& slot = slots_[at];
        if (slot.row == kEmpty) {
          slot = Slot{h, static_cast<std::uint32_t>(i)};
          break;
        }
        if (slot.hash == h && key_of(slot.row) == key_of(i)) break;
      }
    }
  }

  const PhotoRow* find(std::string_view key) const {
    if (key.size() != std::tuple_size_v<pexa_photo::ImageKeyChars> || slots_.empty()) return nullptr;
    const std::uint64_t h = hash(key);
    for (std::size_t at = h >> shift_;; at = (at + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[at];
      if (slot.row == kEmpty) return nullptr;
      if (slot.hash == h && key_of(slot.row) == key) return table_->readable[slot.row];
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t row = kEmpty;
  };

  std::string_view key_of(std::size_t i) const {
    const auto& k = table_->readable_keys[i];
    return {k.data(), k.size()};
  }
  // Sixteen of the key's characters, mixed so that the table's slot is taken from its top bits.
  static std::uint64_t hash(std::string_view key) {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, key.data(), sizeof a);
    std::memcpy(&b, key.data() + sizeof a, sizeof b);
    return (a ^ std::rotl(b, 29)) * 0x9E3779B97F4A7C15ULL;
  }

  const PhotoTable* table_ = nullptr;
  std::vector<Slot> slots_;
  unsigned shift_ = 64;
};

// A job's shown rows whose metadata reads, by image key, pointing into the job's shared photo
// table, and the finder of their files, with what they were made from: the index and the catalog
// as this process keeps them, the table's hidden set and the bound folder. While the same are
// read again, the same rows answer; any change makes them again.
struct KeyedRows {
  std::shared_ptr<const PhotoIndex> index;
  std::shared_ptr<const sources::Catalog> catalog;
  fs::path folder;
  std::shared_ptr<const PhotoTable> table;
  RowsByKey by_key;
  std::unique_ptr<const sources::SourceFinder> source_of;

  bool made_from(const std::shared_ptr<const PhotoIndex>& i, const std::shared_ptr<const sources::Catalog>& c,
                 const std::set<std::string>& h, const fs::path& f) const {
    return index == i && catalog == c && table->hidden == h && folder == f;
  }
};

// Every image the page shows of a job not yet made asks for one photo by key: looking through
// every row each time made a sheet's images grow with the square of its photos. The rows are the
// photo table's, which the sheet has read just before and which keeps each one's image key.
std::shared_ptr<const KeyedRows> keyed_rows(const fs::path& scan_dir, const pexa_store::scan::ScanFile& scan) {
  auto index = pexa_store::scan::read_photos_kept(scan_dir);
  if (!index.ok()) return nullptr;
  auto catalog = sources::read_catalog_kept(scan_dir);
  if (!catalog.ok()) return nullptr;
  auto hidden = pexa_store::scan::read_hidden(scan_dir);
  if (!hidden.ok()) return nullptr;

  static KeptJobs<KeyedRows> kept;
  const std::string name = scan_dir.string();
  if (auto rows = kept.find(name, [&](const KeyedRows& r) { return r.made_from(*index, *catalog, *hidden, scan.folder); }))
    return rows;
  auto table = read_photo_table(scan_dir);
  if (!table.ok()) return nullptr;
  auto rows = std::make_shared<KeyedRows>();
  rows->index = *index;
  rows->catalog = *catalog;
  rows->folder = scan.folder;
  rows->table = std::move(*table);
  rows->by_key.build(*rows->table);
  rows->source_of = std::make_unique<const sources::SourceFinder>(scan_dir, scan);
  kept.keep(name, rows);
  return rows;
}

}  // namespace

std::vector<fs::path> originals(const fs::path& scan_dir, const std::vector<std::string>& photos) {
  const auto scan = pexa_store::scan::read_scan_file(scan_dir);
  if (!scan) return {};
  const auto table = read_photo_table(scan_dir);
  if (!table.ok()) return {};
  std::vector<fs::path> files;
  const sources::SourceFinder source_of(scan_dir, *scan);
  for (const auto& photo : photos) {
    if (!(*table)->all.contains(photo)) continue;
    auto file = source_of(photo);
    if (file) files.push_back(std::move(file).value());
  }
  return files;
}

std::optional<std::string> thumb_for(const fs::path& scan_dir, const fs::path& roster_file, const std::string& key,
                                     ImageKind kind, const pexa_photo::PhotoReader& reader,
                                     const ledgers::Ledgers& ledgers) {
  const fs::path target = images::image_path(scan_dir, key, kind);
  if (auto made = images::image_file(target)) return made;

  std::error_code ec;
  if (!fs::is_regular_file(roster_file, ec)) return std::nullopt;
  const auto scan = pexa_store::scan::read_scan_file(scan_dir);
  if (!scan) return std::nullopt;
  const auto rows = keyed_rows(scan_dir, *scan);
  if (!rows) return std::nullopt;
  const PhotoRow* row = rows->by_key.find(key);
  if (row == nullptr) return std::nullopt;
  if (kind == ImageKind::Tile && !row->thumb.is<pexa_core::photo::ThumbState::Made>()) return std::nullopt;
  auto source = (*rows->source_of)(row->id);
  if (!source) return std::nullopt;
  if (!sources::same_file(scan_dir, *source, *row, ledgers)) return std::nullopt;

  bool made = false;
  if (kind == ImageKind::Tile) {
    auto header = reader.header_thumbnail(*source, row->container);
    made = header.ok() && header->has_value() && images::tile_on_request(scan_dir, reader, *row, **header, target);
  }
  if (!made) {
    auto large = reader.large_source(*source, row->container);
    if (!large.ok()) return std::nullopt;
    fs::create_directories(scan_dir / "thumbs", ec);
    if (ec) return std::nullopt;
    if (!reader.make_thumbnail(*large, row->meta->orientation, target, kind)) return std::nullopt;
  }
  auto bytes = images::image_file(target);
  if (!bytes) return std::nullopt;
  if (!pexa_store::scan::read_scan_file(scan_dir)) {
    images::remove_thumbs(scan_dir);
    return std::nullopt;
  }
  return bytes;
}

}  // namespace pexa_scan
