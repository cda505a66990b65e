#include "scan/last_scan.hpp"

#include <set>
#include <vector>

#include "photo/images.hpp"
#include "platform/file.hpp"
#include "scan/paths.hpp"
#include "scan/spread.hpp"
#include "scan/thumb_key.hpp"

namespace pexa_scan::last_scan {

namespace fs = std::filesystem;
using pexa_core::err;
using pexa_store::scan::Persisted;
using pexa_store::scan::ScanFile;

std::optional<ScanFile> read_state(const fs::path& scan_dir, std::optional<std::int64_t> held_finished_at_ms) {
  if (!held_finished_at_ms) return std::nullopt;
  auto held = pexa_store::scan::read_scan_file(scan_dir / kFolder);
  const auto* scanned = held ? held->state.get<Persisted::Scanned>() : nullptr;
  if (!scanned || scanned->finished_at_ms != *held_finished_at_ms) return std::nullopt;
  return held;
}

std::optional<fs::path> held_dir(const fs::path& scan_dir, const ScanFile& record) {
  if (!read_state(scan_dir, record.held_finished_at_ms)) return std::nullopt;
  return scan_dir / kFolder;
}

pexa_core::Result<HeldScan, std::string> restorable(const fs::path& scan_dir, const ScanFile& record) {
  const auto state = read_state(scan_dir, record.held_finished_at_ms);
  if (!state) return err(std::string(kNoneHeld));
  const fs::path held = scan_dir / kFolder;
  auto bytes = pexa_platform::read_file(held / pexa_store::scan::kScanFile);
  if (!bytes) return err(bytes.error().message());
  HeldScan out;
  out.state_bytes = std::move(bytes).value();
  auto index = pexa_store::scan::read_photos(held);
  if (!index) return err(index.error().text());
  out.index = std::move(index).value();
  auto current = sources::read_catalog(scan_dir);
  if (!current) return err(current.error());
  auto copy = sources::read_catalog(held);
  if (!copy) return err(copy.error());
  const std::vector<fs::path> now = *current ? (*current)->roots : std::vector<fs::path>{record.folder};
  const std::vector<fs::path> then = *copy ? (*copy)->roots : std::vector<fs::path>{state->folder};
  std::vector<fs::path> kept;
  for (const auto& root : then)
    if (std::any_of(now.begin(), now.end(), [&](const fs::path& c) { return paths::under(root, c); })) kept.push_back(root);
  if (kept.empty()) return err(std::string(kNoneAttached));
  std::uint64_t off = 0;
  for (const auto& c : now) off += std::none_of(kept.begin(), kept.end(), [&](const fs::path& k) { return paths::under(c, k); });
  out.cancel_takes_off = off > 4294967295u ? 4294967295u : static_cast<std::uint32_t>(off);
  if (*copy) {
    out.catalog = std::move(**copy);
    out.catalog->roots = kept;
    out.catalog->revision = std::max(out.catalog->revision, *current ? (*current)->revision : 0) + 1;
  }
  return out;
}

PutBack restore(const fs::path& scan_dir, const ScanFile& record) {
  using How = PutBack::How;
  auto held = restorable(scan_dir, record);
  if (!held) return {How::Untouched, held.error()};
  std::optional<std::string> catalog_bytes;
  if (held->catalog) {
    auto text = held->catalog->serialize();
    if (!text) return {How::Untouched, text.error()};
    catalog_bytes = std::move(text).value();
  }
  auto going = pexa_store::scan::read_photos(scan_dir);
  const pexa_store::scan::PhotoIndex dropped = going ? std::move(going).value() : pexa_store::scan::PhotoIndex{};
  const fs::path copy = scan_dir / kFolder;
  std::error_code ec;
  if (fs::exists(copy / pexa_store::scan::kPhotosFile, ec)) {
    if (auto c = last_scan::copy_file(copy / pexa_store::scan::kPhotosFile, scan_dir / pexa_store::scan::kPhotosFile); !c)
      return {How::Untouched, c.error()};
  } else if (auto removed = pexa_platform::remove_if_present(scan_dir / pexa_store::scan::kPhotosFile); !removed) {
    return {How::Untouched, removed.error().message()};
  }
  if (catalog_bytes) {
    if (auto w = write_through_temporary(scan_dir / sources::kCatalogFile, *catalog_bytes); !w) return {How::IndexBack, w.error()};
  } else if (auto removed = pexa_platform::remove_if_present(scan_dir / sources::kCatalogFile); !removed) {
    return {How::IndexBack, removed.error().message()};
  }
  if (auto w = write_through_temporary(scan_dir / pexa_store::scan::kScanFile, held->state_bytes); !w)
    return {How::IndexBack, w.error()};
  (void)discard(copy);
  restore_thumbs(scan_dir, dropped, held->index);
  return {How::Restored, {}};
}

void restore_thumbs(const fs::path& scan_dir, const pexa_store::scan::PhotoIndex& going,
                    const pexa_store::scan::PhotoIndex& staying) {
  std::set<std::string> keep;
  for (const auto& [id, row] : staying)
    if (row.thumb.is<pexa_core::photo::ThumbState::Made>()) keep.insert(thumb_key(row));
  std::vector<const pexa_store::scan::PhotoRow*> gone;
  std::set<std::string, std::less<>> gone_keys;
  for (const auto& [id, row] : going)
    if (std::string key = thumb_key(row); !keep.contains(key)) {
      gone.push_back(&row);
      gone_keys.insert(std::move(key));
    }
  if (gone.empty()) return;
  // After a write every photo's images go, removed on a few threads: those the folder holds, where
  // it lists, rather than three names a photo tried (a photo's thumbnail and large image are made
  // only when first asked for).
  const fs::path folder = pexa_photo::images::image_path(scan_dir, "", pexa_photo::ImageKind::Tile).parent_path();
  const auto names = pexa_platform::names_starting_with(folder, "");
  if (!names && names.error() == std::errc::no_such_file_or_directory) return;
  if (!names) {
    (void)spread(gone.size(), [] { return true; }, [&](std::size_t i) { pexa_photo::images::remove_images(scan_dir, *gone[i]); });
    return;
  }
  (void)spread(names->size(), [] { return true; }, [&](std::size_t i) {
    const std::string& name = (*names)[i];
    if (const auto key = pexa_photo::images::key_of_image(name); key && gone_keys.contains(*key))
      (void)pexa_platform::remove_if_present(folder / name);
  });
}

}  // namespace pexa_scan::last_scan
