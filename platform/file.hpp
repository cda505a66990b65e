#pragma once
// Files: an owned open file, whole-file reads, atomic replacement and folder flushes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io.hpp"

namespace pexa_platform {

class FolderFlush;

// One open file, closed when the value is dropped. Move-only; not shared between threads.
//
// Every mode opens a regular file only, and never through a symbolic link as the last part of the
// path: a link, a FIFO or a device is refused with `not_a_regular_file()` (without waiting on a
// FIFO), a folder with std::errc::is_a_directory (`not_a_regular_file()` for ReadRegular), and a
// link's target is left untouched. A mode that writes refuses a file that has another name (a hard
// link: its link count is not 1) with `has_other_names()`, the file left as it was (not emptied).
class File {
 public:
  enum class Mode {
    Read,             // read only; the file must exist
    ReadWrite,        // read and write; the file must exist
    ReadWriteCreate,  // read and write; created when absent, never truncated
    WriteTruncate,    // write only; created when absent, emptied when present
    CreateNew,        // write only; refused (std::errc::file_exists) when the name is taken
    // Read only, for outside files such as photos.
    ReadRegular,
  };

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // New files get the usual permissions (0666 less the process umask).
  static Io<File> open(const std::filesystem::path& path, Mode mode);
  // Opened as Mode::ReadRegular opens, for a caller that will ask the file's name: a path in its
  // plain absolute form is walked with links refused, and where it opens so, it is the name the
  // system gives the file, known without asking again.
  static Io<File> open_named(const std::filesystem::path& path);

  bool is_open() const { return fd_ >= 0; }

  Io<std::uint64_t> size() const;
  // The device and inode number the open file has: while it stays open no other file takes them,
  // so a path that opens to the same pair names this very file.
  struct Id {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const Id&, const Id&) = default;
  };
  Io<Id> id() const;
  // The absolute path the system gives the open file, as opened_name answers for a path that opens
  // to it: none where the file has no name left or the system does not tell. For a file that
  // open_named reached through no link, the path it was opened by.
  std::optional<std::filesystem::path> name() const;
  // The whole content, read from the start; the file position is not moved.
  Io<std::string> read_all() const;
  // Up to `length` bytes from `offset`; fewer only at the end of the file. The position is not moved.
  Io<std::string> read_at(std::uint64_t offset, std::size_t length) const;
  // The same into the caller's `into`, up to its size: answers how many bytes it holds.
  Io<std::size_t> read_at_into(std::uint64_t offset, std::span<char> into) const;
  // The same bytes handed to `piece` in order, a megabyte at a time through one buffer this thread
  // keeps, never held whole; answers how many were handed over. `piece` must not read a file this
  // way itself (the buffer is shared).
  Io<std::uint64_t> read_pieces_at(std::uint64_t offset, std::uint64_t length,
                                   const std::function<void(std::string_view)>& piece) const;
  // Moves the position to the end and answers it.
  Io<std::uint64_t> seek_end();
  // Writes all of `bytes` at the position, continuing after short writes.
  IoStatus write_all(std::string_view bytes);
  // Sets the file's length (cuts or zero-extends); the position is not moved.
  IoStatus set_length(std::uint64_t length);
  // Flushes the file's data and metadata to the disk.
  IoStatus sync();
  // Closes the file, reporting an error the close itself gives. A closed file stays closed either way.
  IoStatus close();

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
  // The name open_named knew the file by, where it reached it through no link.
  std::optional<std::filesystem::path> named_;
};

// The error of opening something other than a regular file, or a symbolic link; its message()
// is "not a regular file".
std::error_code not_a_regular_file();
// The error of opening a file to write that has another name besides the one opened (a hard link).
std::error_code has_other_names();

// The whole content of a file, opened as `File` opens one. A missing file answers
// std::errc::no_such_file_or_directory.
Io<std::string> read_file(const std::filesystem::path& path);
// The same, into `into`, whose memory is used again: a caller reading many large files one after
// another through the same few strings touches fresh memory only where a file is larger than any
// before. What `into` held is gone either way.
IoStatus read_file_into(const std::filesystem::path& path, std::string& into);

// Whether the file holds exactly `bytes`, read in pieces through one buffer (never whole) and
// compared as they come; the read stops at the first difference.
Io<bool> file_holds(const std::filesystem::path& path, std::string_view bytes);

// Makes a new, empty folder with a unique name ("{prefix}XXXXXX") in the system's temporary folder.
Io<std::filesystem::path> create_temp_directory(std::string_view prefix);

// Makes the folder and those above it that are missing. Below a kept folder (see
// "platform/kept_folder.hpp") a symbolic link on the way is refused with `not_a_regular_file()`
// and nothing is made.
IoStatus make_folders(const std::filesystem::path& dir);

// Flushes a folder's entries (a created, renamed or removed name) to the disk.
IoStatus sync_directory(const std::filesystem::path& dir);

// Folders whose names changed (a file removed, say) and are to be flushed once each when a batch
// of such changes is done, however many changes each saw. A folder gone by then is passed over:
// its removal is a change of the folder above it, which the batch must name too.
class PendingFlushes {
 public:
  void add(const std::filesystem::path& dir);
  // Flushes each folder named since the last call, once; answers those whose flush failed, each
  // with the system's error.
  std::map<std::filesystem::path, std::error_code> flush();

 private:
  std::set<std::filesystem::path> dirs_;
};

// Gives `from` the name `to`, replacing what `to` names (in the same file system). The folder is
// not flushed.
IoStatus rename_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes the file or empty folder at `path`. The folder holding it is not flushed.
IoStatus remove_file(const std::filesystem::path& path);
// The same, where a missing `path` is nothing to do: whether there was one to remove.
Io<bool> remove_if_present(const std::filesystem::path& path);
// Removes `path` and, for a folder, everything in it, one name at a time through `remove_file`
// (a link is removed, never followed); a missing path is nothing to do. Stops at the first failure.
IoStatus remove_tree(const std::filesystem::path& path);

// The names in `folder` that begin with `prefix`, in listing order (no "." or ".."); the system's
// error when the folder will not list or its listing fails part way.
Io<std::vector<std::string>> names_starting_with(const std::filesystem::path& folder, std::string_view prefix);

// The absolute path the system itself gives the file or folder that `path` opens to, links on
// the way followed (so it names the file as it is found, in one look-up of the path); none where
// the path does not open, its last component is a link, the file has no name left, or the system
// does not tell. The file is not read, and the open is not one the fault layer counts.
std::optional<std::filesystem::path> opened_name(const std::filesystem::path& path);

// How many flushes to the disk (files and folders) this process has asked for so far.
std::uint64_t syncs_so_far();

struct ReplaceOptions {
  // The temporary sibling to write through. When given it is created or emptied; when not, a new
  // name beside the target is made that no other writer can be using (".{name}.{pid}-{n}.tmp"),
  // and such names that earlier replacements of the target left (their process ended, or this
  // one no longer writing them) are removed first.
  std::optional<std::filesystem::path> temporary = std::nullopt;
  // When given (and `temporary` is not), the temporary is named this prefix followed by six
  // random characters from A-Z, a-z and 0-9, created exclusively; a taken name draws again.
  std::optional<std::string> temporary_prefix = std::nullopt;
  // Flush the temporary before the rename and the folder after it. Turn off only where the
  // caller can rebuild the file after a crash.
  bool sync = true;
  // When given (with `sync`), the folder is flushed through it: one flush shared with the other
  // threads renaming into the same folder.
  FolderFlush* folder = nullptr;
};

// Replaces `target` with `bytes` so that a reader or a crash sees either the old content or the
// new, never a mixture: write a temporary sibling, flush it, rename it over the target, flush the
// folder. An existing target's permission bits are kept. A failure before the rename leaves the
// target untouched and removes the temporary; a failure to flush the folder after the rename is
// reported, though the new content is then already in place.
IoStatus replace_file(const std::filesystem::path& target, std::string_view bytes, const ReplaceOptions& options = {});

// A replacement whose temporary is written, flushed and closed, its rename over the target still
// to come: `replace_file` split before its rename, for a caller with a check to pass before the
// target may change, so that the bytes reach the disk while the check runs. Dropped (or moved
// over) before `put_in_place`, its temporary is removed and the target left as it was.
class StagedReplacement {
 public:
  struct State;
  explicit StagedReplacement(std::unique_ptr<State> state);
  StagedReplacement(StagedReplacement&&) noexcept;
  StagedReplacement& operator=(StagedReplacement&&) noexcept;
  StagedReplacement(const StagedReplacement&) = delete;
  StagedReplacement& operator=(const StagedReplacement&) = delete;
  ~StagedReplacement();

  // Renames the temporary over the target and flushes the folder, as `replace_file` ends; a
  // failed rename removes the temporary and leaves the target untouched. Once only.
  IoStatus put_in_place();

 private:
  void abandon();
  std::unique_ptr<State> state_;
};

// `replace_file`'s steps up to its rename, with its options and failures.
Io<StagedReplacement> stage_replacement(const std::filesystem::path& target, std::string_view bytes,
                                        const ReplaceOptions& options = {});

// Removes from `folder` the temporaries that replacements through `prefix` (a `temporary_prefix`)
// left there: of a replacement that failed and could not remove its own, or of a process that
// ended. A temporary a replacement of this process is writing now stays. Such names carry no
// writer, so this is only for a folder that no other program and no other running copy writes
// into (a job's scan folder). Answers how many went.
std::uint64_t remove_left_temporaries(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace pexa_platform
