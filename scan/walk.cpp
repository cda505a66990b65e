#include "scan/walk.hpp"

#include <algorithm>
#include <chrono>

#include "core/text.hpp"
#include "photo/file_stamp.hpp"
#include "scan/paths.hpp"
#include "scan/spread.hpp"

namespace pexa_scan::walk {

namespace fs = std::filesystem;
using pexa_core::err;

std::optional<Container> container_of(std::string_view name) {
  if (name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  if (ext.empty()) return std::nullopt;
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext == "jpg" || ext == "jpeg") return Container::Jpeg;
  if (ext == "png") return Container::Png;
  if (ext == "tif" || ext == "tiff" || ext == "cr2" || ext == "nef" || ext == "arw" || ext == "dng") return Container::Tiff;
  if (ext == "cr3") return Container::Cr3;
  return std::nullopt;
}

namespace {

std::int64_t millis(fs::file_time_type t) {
  const auto sys = std::chrono::file_clock::to_sys(t);
  return std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
}

bool is_backup(std::string_view name) {
  constexpr std::string_view suffix = "_original";
  return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

struct Pending {
  fs::path dir;
  std::string rel;  // "" for the folder itself, else "a/b/"
};

}  // namespace

pexa_core::Result<Walk, WalkError> walk_folder(const fs::path& folder, const std::function<bool()>& keep_going,
                                               const pexa_embed::WrittenForm& written) {
  Walk out;
  std::vector<Pending> stack{{folder, {}}};
  bool root = true;
  while (!stack.empty()) {
    if (!keep_going()) return err(WalkError{});
    Pending at = std::move(stack.back());
    stack.pop_back();
    // Temporaries a writer that ended part-way left here (whole copies of photos, some carrying
    // codes) go before the folder is listed; a photo renamed back from its temporary is listed.
    out.leftovers.add(pexa_embed::sweep_leftovers(at.dir, written));
    std::error_code ec;
    fs::directory_iterator it(at.dir, ec);
    if (ec) {
      if (root) return err(WalkError{WalkError::Kind::RootUnreadable, ec});
      ++out.unreadable_dirs;
      continue;
    }
    root = false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (!keep_going()) return err(WalkError{});
      const fs::directory_entry& entry = *it;
      const std::string name = entry.path().filename().native();
      // The kind the listing gave the entry; a look at the entry itself only where it gave none.
      std::error_code te;
      const bool link = entry.is_symlink(te);
      const bool dir = !te && !link && entry.is_directory(te);
      if (te) {
        ++out.skipped_other;
        continue;
      }
      if (name.starts_with(".")) {
        if (!(dir && !link)) ++out.skipped_other;
        continue;
      }
      if (link) {
        ++out.skipped_other;
        continue;
      }
      const std::string shown = paths::display_text(fs::path(name));
      if (dir) {
        stack.push_back({entry.path(), at.rel + shown + "/"});
        continue;
      }
      if (!entry.is_regular_file(te) || te) {
        ++out.skipped_other;
        continue;
      }
      if (is_backup(name) && pexa_core::text::is_valid_utf8(name)) {
        ++out.skipped_backups;
        continue;
      }
      const auto container = container_of(name);
      if (!container) {
        ++out.skipped_other;
        continue;
      }
      WalkedFile f;
      f.rel_path = at.rel + shown;
      f.path = entry.path();
      f.container = *container;
      out.files.push_back(std::move(f));
    }
    if (ec) ++out.skipped_other;
  }
  // Each file's content stamp, with its size and time as it was opened for it, on a few threads:
  // a folder of photos is mostly their bytes to digest. A file that does not open is looked at
  // for its size and time on its own.
  const bool stamped = spread(out.files.size(), keep_going, [&](std::size_t i) {
    WalkedFile& f = out.files[i];
    auto read = pexa_photo::file_stamp::sha256_file_measured(f.path);
    std::error_code se, me;
    f.size = read ? read->size : fs::file_size(f.path, se);
    if (read && read->modified_ms) {
      f.mtime_ms = *read->modified_ms;
    } else {
      const auto t = fs::last_write_time(f.path, me);
      if (!me) f.mtime_ms = millis(t);
    }
    if (read) {
      f.stamp = std::move(read->stamp);
      f.steady = read->steady;
    }
  });
  if (!stamped) return err(WalkError{});
  std::sort(out.files.begin(), out.files.end(), [](const WalkedFile& a, const WalkedFile& b) { return a.rel_path < b.rel_path; });
  if (!keep_going()) return err(WalkError{});
  return out;
}

}  // namespace pexa_scan::walk
