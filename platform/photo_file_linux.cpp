#include "platform/photo_file.hpp"
#include "platform/last_error.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <limits.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <mutex>
#include <set>
#include <string>

#include "platform/faults.hpp"
#include "platform/file.hpp"
#include "platform/file_identity.hpp"

namespace pexa_platform {

namespace {

std::atomic<std::uint64_t> g_counter{0};

constexpr std::string_view kMark = ".pexa-writing";

// The temporaries this process is writing now.
std::mutex g_live_lock;
std::set<std::filesystem::path>& live() {
  static std::set<std::filesystem::path> paths;
  return paths;
}
void hold_live(const std::filesystem::path& temporary, bool on) {
  std::lock_guard hold(g_live_lock);
  if (on) live().insert(temporary);
  else live().erase(temporary);
}

// The writer's process and the photo's name in a temporary's name, when the name is one of ours.
struct Writer {
  long pid = 0;
  std::string_view photo;
};
std::optional<Writer> writer_of(std::string_view name) {
  if (name.size() <= kMark.size() + 1 || name[0] != '.' || !name.ends_with(kMark)) return std::nullopt;
  name.remove_suffix(kMark.size());
  const auto dot = name.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) return std::nullopt;
  const std::string_view tag = name.substr(dot + 1);  // "{pid}-{n}"
  const auto dash = tag.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == tag.size() || dash > 10) return std::nullopt;
  long pid = 0;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    if (i == dash) continue;
    if (tag[i] < '0' || tag[i] > '9') return std::nullopt;
    if (i < dash) pid = pid * 10 + (tag[i] - '0');
  }
  return Writer{pid, name.substr(1, dot - 1)};
}

// Errors of a mode change on a file system that keeps no modes (FAT and exFAT drivers answer one
// of these, or succeed and change nothing).
bool modes_not_kept(int error) { return error == ENOSYS || error == EPERM || error == ENOTSUP || error == EOPNOTSUPP; }

// A writer shows it is alive by a lock on its temporary, held from just after the temporary is made
// until it is renamed or removed: a process that ended, here or on another computer, holds none,
// whatever its process id now names. Answers the descriptor holding the lock, or -1 with the
// reason in `error` (EWOULDBLOCK: another holds it; else the file would not open, or its file
// system takes no locks).
int take_lock(const std::filesystem::path& temporary, int& error) {
  int fd;
  do {
    fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return fd;
  error = errno;
  ::close(fd);
  return -1;
}

// A photo's temporary renamed onto its photo, as the fault layer sees a photo's rename.
std::error_code renamed_onto(const std::filesystem::path& temporary, const std::filesystem::path& photo, bool is_photo) {
  faults::Scope scope(faults::Call::Rename, photo);
  if (scope.refused()) return scope.refusal();
  scope.will_rename(temporary, photo, is_photo);
  if (::rename(temporary.c_str(), photo.c_str()) != 0) return last_error();
  return {};
}

// The temporary let go, as the fault layer sees a removal.
void remove_temporary(const std::filesystem::path& temporary) {
  faults::Scope scope(faults::Call::Remove, temporary);
  if (scope.refused()) return;
  scope.will_remove(temporary);
  ::unlink(temporary.c_str());
}

std::int64_t mtime_ms_of(const struct stat& st) {
  // Truncated toward zero (C++ division does so); nanoseconds fit 64 bits for ±292 years.
  const std::int64_t ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return ns / 1'000'000;
}

}  // namespace

Io<PhotoReplacement> PhotoReplacement::write(const std::filesystem::path& photo, std::string_view bytes) {
  return write(photo, {bytes});
}

Io<PhotoReplacement> PhotoReplacement::write(const std::filesystem::path& photo,
                                             std::initializer_list<std::string_view> pieces) {
  struct stat st {};
  if (::stat(photo.c_str(), &st) != 0) return pexa_core::err(last_error());
  return write_with_mode(photo, pieces, st.st_mode & 07777, true);
}

Io<PhotoReplacement> PhotoReplacement::write_new(const std::filesystem::path& target, std::string_view bytes,
                                                 unsigned mode) {
  return write_with_mode(target, {bytes}, mode & 07777, false);
}

Io<PhotoReplacement> PhotoReplacement::write_with_mode(const std::filesystem::path& photo,
                                                       std::initializer_list<std::string_view> pieces, unsigned mode,
                                                       bool exact_mode) {
  const auto name = photo.filename();
  if (name.empty() || name == "." || name == "..") return pexa_core::err(std::make_error_code(std::errc::invalid_argument));
  const std::uint64_t n = g_counter.fetch_add(1);
  // Built by appending: in an optimised build GCC 12 misreads `"." + std::string&&` as a copy of
  // unbounded size.
  std::string hidden = ".";
  hidden += name.string();
  std::string tag = ".";
  tag += std::to_string(::getpid());
  tag += '-';
  tag += std::to_string(n);
  tag += kMark;
  // A name too long to take the tag gets a short one of the same form.
  if (hidden.size() + tag.size() > NAME_MAX) hidden = ".pexa";
  hidden += tag;
  const auto temporary = photo.parent_path() / hidden;
  // Known as live before it exists, so that no sweep of this process takes it for a leftover.
  hold_live(temporary, true);
  int fd;
  {
    faults::Scope scope(faults::Call::Open, temporary);
    if (scope.refused()) {
      hold_live(temporary, false);
      return pexa_core::err(scope.refusal());
    }
    scope.will_write(temporary, true);
    do {
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      hold_live(temporary, false);
      return pexa_core::err(last_error());
    }
    scope.opened(fd, temporary);
  }
  PhotoReplacement out(photo, temporary, fd);
  int unlocked = 0;  // a temporary its file system will not lock is known by its pid alone
  out.lock_fd_ = take_lock(temporary, unlocked);
  out.photo_kind_ = exact_mode;
  auto fail = [&](std::error_code e) -> Io<PhotoReplacement> {
    return pexa_core::err(e);  // `out` closes and removes the temporary
  };
  for (const std::string_view bytes : pieces) {
    faults::Scope scope(faults::Call::Write, temporary);
    if (scope.refused()) return fail(scope.refusal());
    std::size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t w = ::write(fd, bytes.data() + at, bytes.size() - at);
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(last_error());
      }
      at += static_cast<std::size_t>(w);
    }
  }
  struct stat written {};
  if (::fstat(fd, &written) != 0) return fail(last_error());
  // The umask may have taken bits away at the open, which a new file keeps. A card's file system
  // keeps no modes: it shows every file alike and may refuse the change outright, which leaves the
  // temporary no more open than the photo.
  if (exact_mode && (written.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0 && !modes_not_kept(errno))
    return fail(last_error());
  out.mtime_ms_ = mtime_ms_of(written);
  // The disk starts on the bytes now, while the caller records the change; `persist` waits for
  // them. Only a head start: the flush before the rename is what makes them durable.
  (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return out;
}

PhotoReplacement::PhotoReplacement(PhotoReplacement&& other) noexcept
    : photo_(std::move(other.photo_)),
      temporary_(std::move(other.temporary_)),
      fd_(other.fd_),
      lock_fd_(other.lock_fd_),
      photo_kind_(other.photo_kind_),
      mtime_ms_(other.mtime_ms_),
      flushed_(other.flushed_),
      done_(other.done_) {
  other.fd_ = -1;
  other.lock_fd_ = -1;
  other.done_ = true;
}

PhotoReplacement::~PhotoReplacement() {
  if (fd_ >= 0) ::close(fd_);
  if (!done_) {
    remove_temporary(temporary_);
    hold_live(temporary_, false);
  }
  release_lock();
}

void PhotoReplacement::release_lock() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}

IoStatus PhotoReplacement::fail(std::error_code e) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  remove_temporary(temporary_);
  hold_live(temporary_, false);
  release_lock();
  done_ = true;
  return pexa_core::err(e);
}

IoStatus PhotoReplacement::flush() {
  if (done_) return pexa_core::err(std::make_error_code(std::errc::invalid_argument));
  if (flushed_) return io_ok();
  std::error_code e;
  {
    faults::Scope scope(faults::Call::Flush, temporary_);
    // The broken order a sweep is shown to catch leaves the flush out.
    const bool left_out = scope.photo_rename_unflushed();
    if (scope.refused()) e = scope.refusal();
    else if (!left_out && ::fsync(fd_) != 0) e = last_error();
    else if (!left_out) scope.flushed(fd_);
  }
  if (e) return fail(e);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return fail(last_error());
  flushed_ = true;
  return io_ok();
}

IoStatus PhotoReplacement::put_in_place() {
  if (done_ || !flushed_) return pexa_core::err(std::make_error_code(std::errc::invalid_argument));
  struct stat st {};
  if (::stat(photo_.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0)
    return fail(std::make_error_code(std::errc::permission_denied));
  if (const auto e = renamed_onto(temporary_, photo_, photo_kind_)) return fail(e);
  hold_live(temporary_, false);
  release_lock();
  done_ = true;
  return io_ok();
}

IoStatus PhotoReplacement::persist(FolderFlush* folder) {
  if (auto f = flush(); !f) return f;
  if (auto p = put_in_place(); !p) return p;
  // The photo holds the new bytes from here on: a folder that will not flush does not make the
  // replacement a failure, or the caller would report a photo as unchanged that has changed.
  if (folder) (void)folder->flush();
  else (void)sync_directory(photo_.parent_path());
  return io_ok();
}

namespace {

// Whether a dead temporary and its photo may be two names of one chain of a card's clusters: on a
// file system that journals nothing (a card's), a rename cut short between writing the photo's
// entry and removing the temporary's leaves both naming the temporary's data. Said where they
// hold the same bytes, and where they cannot be read to tell.
bool may_share_data(const std::filesystem::path& temporary, const struct stat& left, const std::filesystem::path& photo,
                    const struct stat& kept) {
  if (!S_ISREG(kept.st_mode) || left.st_size != kept.st_size) return false;
  if (identity_tells_changes(photo, static_cast<std::uint64_t>(kept.st_dev))) return false;
  const auto a = read_file(temporary);
  const auto b = read_file(photo);
  return !a || !b || *a == *b;
}

}  // namespace

TemporarySweep sweep_dead_temporaries(const std::filesystem::path& folder) {
  TemporarySweep out;
  struct Ours {
    std::filesystem::path temporary;
    std::string photo;  // its photo's name
    long pid = 0;
  };
  std::vector<Ours> ours;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (const auto w = writer_of(name)) ours.push_back({folder / std::string(name), std::string(w->photo), w->pid});
  }
  ::closedir(d);
  for (const auto& [path, photo_name, pid] : ours) {
    {
      std::lock_guard hold(g_live_lock);
      if (live().contains(path)) continue;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Locked while it is looked at and removed: a writer holds its lock from the start.
    int error = 0;
    const int fd = take_lock(path, error);
    bool dead = fd >= 0;
    // A file system that takes no locks leaves only the writer's process id to go by.
    const bool no_locks = error == ENOLCK || error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
    if (fd < 0 && no_locks && pid > 0 && pid <= std::numeric_limits<pid_t>::max())
      dead = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    if (dead) {
      // A temporary whose photo is gone may be the photo itself, renamed part-way: it is never
      // removed here. Its photo's name is unknown where the temporary took the short form.
      struct stat photo {};
      const bool named = !photo_name.empty() && photo_name != "pexa";
      const auto photo_path = folder / photo_name;
      if (named && ::lstat(photo_path.c_str(), &photo) != 0) {
        if (errno == ENOENT) out.photo_missing.push_back({path, photo_path});
      } else if (named && may_share_data(path, st, photo_path, photo)) {
        out.sharing.push_back({path, photo_path});
      } else if (remove_file(path)) {
        ++out.removed;
      }
    }
    if (fd >= 0) ::close(fd);
  }
  return out;
}

IoStatus put_dead_temporary_in_place(const DeadTemporary& dead) {
  struct stat st {};
  if (::lstat(dead.photo.c_str(), &st) == 0) return pexa_core::err(std::make_error_code(std::errc::file_exists));
  if (const auto e = renamed_onto(dead.temporary, dead.photo, true)) return pexa_core::err(e);
  (void)sync_directory(dead.photo.parent_path());
  return io_ok();
}

Io<std::int64_t> mtime_ms(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return pexa_core::err(last_error());
  return mtime_ms_of(st);
}

namespace {

FileTimes times_of(const struct stat& st) {
  constexpr std::int64_t k1970 = 116444736000000000;
  FileTimes t;
  t.size = static_cast<std::uint64_t>(st.st_size);
  const std::int64_t s = st.st_mtim.tv_sec;
  if (s >= -k1970 / 10'000'000 && s <= (std::numeric_limits<std::int64_t>::max() - k1970) / 10'000'000 - 1) {
    const std::int64_t ft = k1970 + s * 10'000'000 + st.st_mtim.tv_nsec / 100;
    if (ft >= 0) t.modified = static_cast<std::uint64_t>(ft);
  }
  return t;
}

}  // namespace

Io<FileTimes> file_times(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return pexa_core::err(last_error());
  return times_of(st);
}

Io<FileTimes> entry_times(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return pexa_core::err(last_error());
  if (S_ISLNK(st.st_mode)) return pexa_core::err(not_a_regular_file());
  return times_of(st);
}

}  // namespace pexa_platform
