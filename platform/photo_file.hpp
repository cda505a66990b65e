#pragma once
// Replacing a photo file in two stages, so that the caller can record the change and look at the
// photo once more between writing the new content and making it the photo:
//   1. `PhotoReplacement::write` writes the bytes to ".{name}.{pid}-{n}.pexa-writing" beside the
//      photo (made exclusively; n from a process-wide counter starting at 0; ".pexa.{pid}-{n}..."
//      where the photo's name is too long for that), with the photo's permission bits, and sets
//      the disk writing them while the caller goes on;
//   2. `persist` flushes the temporary (waiting for the disk to hold all of it), renames it over
//      the photo and flushes the folder, alone or in one flush shared with other renames.
// A batch of replacements takes the second stage apart: `flush` each temporary (their bytes on
// their way to the disk together, so the flushes after the first find little left to wait for),
// then `put_in_place` each, then one flush of each folder renamed into.
// A replacement dropped unpersisted removes its temporary. A photo without its owner's write bit
// is refused at `persist` (permission denied), as a read-only file is on systems whose rename
// refuses it; the temporary is removed and the photo left as it was.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/io.hpp"
#include "platform/rounds.hpp"

namespace pexa_platform {

class PhotoReplacement {
 public:
  static Io<PhotoReplacement> write(const std::filesystem::path& photo, std::string_view bytes);
  // The new content given as pieces, written one after another.
  static Io<PhotoReplacement> write(const std::filesystem::path& photo, std::initializer_list<std::string_view> pieces);
  // A file that is not there yet, made with `mode` (less the umask); one that is there meanwhile
  // is replaced by `persist` like a photo.
  static Io<PhotoReplacement> write_new(const std::filesystem::path& target, std::string_view bytes, unsigned mode = 0644);

  PhotoReplacement(PhotoReplacement&& other) noexcept;
  PhotoReplacement& operator=(PhotoReplacement&&) = delete;
  PhotoReplacement(const PhotoReplacement&) = delete;
  ~PhotoReplacement();

  const std::filesystem::path& photo() const { return photo_; }
  const std::filesystem::path& temporary() const { return temporary_; }
  // The temporary's last-write time once its bytes were written (as `mtime_ms` reads it).
  std::int64_t mtime_ms() const { return mtime_ms_; }

  // Makes the temporary the photo: its bytes reach the disk before the rename, the folder is
  // flushed after it (through `folder` when given, a flush shared with other renames into the
  // photo's folder). On failure the temporary is removed.
  IoStatus persist(FolderFlush* folder = nullptr);
  // The temporary's bytes and size on the disk, waited for; the temporary is closed. On failure it
  // is removed. Asked again, answers at once.
  IoStatus flush();
  // The rename of a flushed temporary over the photo, with no flush of the folder: the caller
  // flushes it once after its batch's renames. On failure the temporary is removed.
  IoStatus put_in_place();

 private:
  PhotoReplacement(std::filesystem::path photo, std::filesystem::path temporary, int fd)
      : photo_(std::move(photo)), temporary_(std::move(temporary)), fd_(fd) {}
  static Io<PhotoReplacement> write_with_mode(const std::filesystem::path& photo,
                                              std::initializer_list<std::string_view> pieces, unsigned mode,
                                              bool exact_mode);
  IoStatus fail(std::error_code e);
  void release_lock();
  std::filesystem::path photo_;
  std::filesystem::path temporary_;
  int fd_ = -1;  // the temporary, open until it is flushed
  int lock_fd_ = -1;  // the temporary's lock, held until it is renamed or removed
  bool photo_kind_ = false;  // replacing a photo (not a file made new)
  std::int64_t mtime_ms_ = 0;
  bool flushed_ = false;
  bool done_ = false;
};

// A temporary that no writer is making any more, and the photo it was to replace.
struct DeadTemporary {
  std::filesystem::path temporary;
  std::filesystem::path photo;
};
struct TemporarySweep {
  std::uint64_t removed = 0;
  // Those left in place because their photo is not there: a rename over the photo cut short can
  // leave the temporary as the photo's only copy.
  std::vector<DeadTemporary> photo_missing;
  // Those left in place on a card because they hold their photo's very bytes: there a rename cut
  // short can leave both names on one chain of the card's clusters, and removing either name
  // frees the data the other still names.
  std::vector<DeadTemporary> sharing;
};
// Removes from `folder` the temporaries of replacements that no writer is making any more: names
// of the form above that no process holds locked (a writer locks its temporary from the start to
// its rename or removal; where the file system takes no locks, those whose process has ended), or
// this process's that it no longer writes. Another program's file is never touched, nor a
// temporary of a live writer, nor one whose photo is missing, nor on a card one that holds the
// same bytes as its photo.
TemporarySweep sweep_dead_temporaries(const std::filesystem::path& folder);

// Renames a dead temporary onto its missing photo, and flushes the folder; refused (file exists)
// where the photo is there meanwhile.
IoStatus put_dead_temporary_in_place(const DeadTemporary& dead);

// A file's last-write time in milliseconds since 1970 (truncated toward zero; negative before).
Io<std::int64_t> mtime_ms(const std::filesystem::path& path);

// A file's size and last-write time as a file time (100-nanosecond intervals since 1601-01-01
// UTC: 116444736000000000 + seconds x 10^7 + nanoseconds / 100); none for a time before 1601.
struct FileTimes {
  std::uint64_t size = 0;
  std::optional<std::uint64_t> modified;
};
Io<FileTimes> file_times(const std::filesystem::path& path);
// The same, the path's last component not followed: a symbolic link there fails with
// `not_a_regular_file()` (file.hpp). One look-up of the path, which nothing else opens.
Io<FileTimes> entry_times(const std::filesystem::path& path);

}  // namespace pexa_platform
