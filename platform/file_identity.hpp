#pragma once
// A file's identity as the system keeps it, for knowing without reading it that a file is unchanged.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/file_stamp.hpp"
#include "platform/io.hpp"

namespace pexa_platform {

// The file's device, inode and last status change, following links; none when its metadata
// cannot be read. Any change to the file's content changes it.
std::optional<pexa_core::photo::UnixStamp> identity_stamp(const std::filesystem::path& path);

// The identity of the regular file `path` names, looked at without opening it for reading, where the
// path is in its plain absolute form and reaches the file through no link (its last part
// included), so that the path is the system's own name for it: the look File::open_named makes,
// without the read. None for any other path or answer (a link, a folder, a file gone, a path
// under a kept folder with a link on its way), which the caller then opens as before.
std::optional<pexa_core::photo::UnixStamp> direct_identity(const std::filesystem::path& path);

// Many files looked at as `direct_identity` looks at one, for a check of every file of a job: each
// folder on their way opened once (through no link), and each file looked at by its name in that
// folder, a link there answering none as above. `still_reached` tells afterwards whether every
// folder so opened is still the one its path reaches through no link: where one is not, the
// answers through it are not the path's own, and the caller looks again by path. Shared by threads.
class DirectLooks {
 public:
  DirectLooks() = default;
  DirectLooks(const DirectLooks&) = delete;
  DirectLooks& operator=(const DirectLooks&) = delete;
  ~DirectLooks();

  std::optional<pexa_core::photo::UnixStamp> identity(const std::filesystem::path& path);
  bool still_reached();

 private:
  // The folder's descriptor, or -1 where it did not open directly.
  int folder(const std::filesystem::path& path);

  std::mutex lock_;
  std::map<std::filesystem::path, int> folders_;
};

// Whether the identity of files on `device` (of which `path` is one) tells an unchanged file: the
// kernel keeps their change times. A card's file system (FAT, exFAT) keeps none, and its driver
// answers the modification time for it, which any program can set back after an edit; so do file
// systems served through FUSE. There only a file's content tells. Asked once a device.
bool identity_tells_changes(const std::filesystem::path& path, std::uint64_t device);

// Whether two last-write times in milliseconds are one time as the file system holding `path`
// keeps it: a FAT card keeps two seconds, exFAT ten milliseconds, and a time read before the
// driver stored it can be finer than the one read after. A file system served through FUSE is
// taken as the coarsest card; elsewhere the times are equal or they differ. Only where the content
// is checked beside it does this tell an unchanged file.
bool same_write_time(const std::filesystem::path& path, std::int64_t a, std::int64_t b);

// A regular file read once from its start to its end, from one open, in pieces through a buffer
// this thread keeps for it: each piece is handed to `piece` in order. Answers the identity of the
// file read as it was opened and once it was read (they differ when it changed meanwhile). Refused
// like File::open with File::Mode::ReadRegular (a FIFO or a device is not waited on). `piece`
// must not read another file this way (the buffer is shared). With `named`, also the name the
// system gives the file read, as File::name answers it for File::open_named, from the same open. `size` and
// `modified_ns` (its last write, in nanoseconds since 1970) are the open file's, from the same look
// as `opened`; the time is none outside the years 1907 to 2096, where a count of nanoseconds or the
// standard library's file clock may not hold it.
struct IdentityAround {
  pexa_core::photo::UnixStamp opened;
  pexa_core::photo::UnixStamp read;
  std::optional<std::filesystem::path> name;
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified_ns;
};
Io<IdentityAround> read_identified(const std::filesystem::path& path,
                                   const std::function<void(std::string_view)>& piece, bool named = false);

}  // namespace pexa_platform
