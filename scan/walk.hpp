#pragma once
// Listing the photo files under one bound folder: which files are photos (by extension alone),
// what was passed over, and each photo file's content stamp, size and modification time, sorted
// by relative path so that two walks of an unchanged folder agree. Links are never followed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "core/file_stamp.hpp"
#include "core/photo.hpp"
#include "core/result.hpp"
#include "embed/leftovers.hpp"

namespace pexa_scan::walk {

using pexa_core::photo::Container;

struct WalkedFile {
  std::string rel_path;  // components joined with "/", invalid UTF-8 replaced by U+FFFD
  std::filesystem::path path;
  std::optional<pexa_core::photo::FileStamp> stamp;  // content stamp; none when unreadable
  std::uint64_t size = 0;
  std::int64_t mtime_ms = 0;  // truncated toward zero, negative before 1970
  Container container = Container::Jpeg;
  // The identity of the file as the stamp's read found it, where that identity stands for the
  // content read (unchanged through the read, last changed before the file clock's settle step);
  // none otherwise. A later look finding the same identity finds the same content.
  std::optional<pexa_core::photo::UnixStamp> steady;
  friend bool operator==(const WalkedFile& a, const WalkedFile& b) {
    const auto identity = [](const std::optional<pexa_core::photo::UnixStamp>& s) {
      return s ? std::optional(std::tuple(s->device, s->inode, s->changed_s, s->changed_ns)) : std::nullopt;
    };
    return std::tie(a.rel_path, a.path, a.stamp, a.size, a.mtime_ms, a.container) ==
               std::tie(b.rel_path, b.path, b.stamp, b.size, b.mtime_ms, b.container) &&
           identity(a.steady) == identity(b.steady);
  }
};

struct Walk {
  std::vector<WalkedFile> files;
  std::uint32_t skipped_backups = 0;
  std::uint32_t skipped_other = 0;
  std::uint32_t unreadable_dirs = 0;
  // Temporaries of photo writers that ended part-way, swept from the folders walked: those
  // removed, the photos given back their written form from one, and the photos missing beside one.
  pexa_embed::Leftovers leftovers;
};

struct WalkError {
  enum class Kind { Stopped, RootUnreadable };
  Kind kind = Kind::Stopped;
  std::error_code error;  // RootUnreadable
};

// The kind the name's extension proposes, or none.
std::optional<Container> container_of(std::string_view name);

// Blocking. `keep_going` is asked before each folder, before each entry, between the content
// stamps it reads on the calling thread (the rest are read on a few threads of its own), and once
// at the end.
// `written` names each photo's written form as the commit ledger recorded it (none: no ledger).
pexa_core::Result<Walk, WalkError> walk_folder(const std::filesystem::path& folder, const std::function<bool()>& keep_going,
                                               const pexa_embed::WrittenForm& written = {});

}  // namespace pexa_scan::walk
