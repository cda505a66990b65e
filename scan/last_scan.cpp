#include "scan/last_scan.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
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

namespace {

std::set<std::string> made_keys(const pexa_store::scan::PhotoIndex& staying) {
  std::set<std::string> keep;
  for (const auto& [id, row] : staying)
    if (row.thumb.is<pexa_core::photo::ThumbState::Made>()) keep.insert(thumb_key(row));
  return keep;
}

void remove_unkept(const fs::path& scan_dir, const pexa_store::scan::PhotoIndex& going, const std::set<std::string>& keep) {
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

// The copies given up in this process whose images are still being removed, by scan directory:
// each is waited for by the job's next scan, or by the program's end.
class GivingUp {
 public:
  void begin(const fs::path& scan_dir, std::function<void()> work) {
    wait(scan_dir);
    std::lock_guard hold(lock_);
    running_.insert_or_assign(scan_dir.lexically_normal().native(), std::jthread(std::move(work)));
  }
  void wait(const fs::path& scan_dir) {
    std::jthread ending;
    {
      std::lock_guard hold(lock_);
      const auto at = running_.find(scan_dir.lexically_normal().native());
      if (at == running_.end()) return;
      ending = std::move(at->second);
      running_.erase(at);
    }
  }

 private:
  std::mutex lock_;
  std::map<std::string, std::jthread> running_;
};

GivingUp& giving_up() {
  static GivingUp running;
  return running;
}

// The images of a given-up copy's rows that `keep` does not name, then the copy itself.
void clear_given_up(const fs::path& scan_dir, const std::set<std::string>& keep) {
  const fs::path dropped = scan_dir / kGivenUp;
  if (auto rows = pexa_store::scan::read_photos(dropped)) remove_unkept(scan_dir, *rows, keep);
  (void)pexa_platform::remove_tree(dropped);
}

}  // namespace

void restore_thumbs(const fs::path& scan_dir, const pexa_store::scan::PhotoIndex& going,
                    const pexa_store::scan::PhotoIndex& staying) {
  remove_unkept(scan_dir, going, made_keys(staying));
}

pexa_core::Status<std::string> give_up(const fs::path& scan_dir, const pexa_store::scan::PhotoIndex& staying) {
  const fs::path held = scan_dir / kFolder;
  // The copy's "scan.json" goes first, as a discard begins: from then on nothing counts it as held.
  if (auto removed = pexa_platform::remove_if_present(held / pexa_store::scan::kScanFile); !removed)
    return err(removed.error().message());
  std::set<std::string> keep = made_keys(staying);
  if (pexa_platform::rename_file(held, scan_dir / kGivenUp)) {
    giving_up().begin(scan_dir, [scan_dir, keep = std::move(keep)] {
      try {
        clear_given_up(scan_dir, keep);
      } catch (...) {
        // What is left is cleared by the job's next scan.
      }
    });
    return pexa_core::Unit{};
  }
  auto held_rows = pexa_store::scan::read_photos(held);
  if (auto d = discard(held); !d) return d;
  if (held_rows) remove_unkept(scan_dir, *held_rows, keep);
  return pexa_core::Unit{};
}

void wait_given_up(const fs::path& scan_dir) { giving_up().wait(scan_dir); }

void end_giving_up(const fs::path& scan_dir, const pexa_store::scan::PhotoIndex& staying) {
  wait_given_up(scan_dir);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(scan_dir / kGivenUp, ec))) clear_given_up(scan_dir, made_keys(staying));
}

}  // namespace pexa_scan::last_scan
