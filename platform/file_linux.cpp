#include "platform/file.hpp"
#include "platform/faults.hpp"
#include "platform/kept_folder.hpp"
#include "platform/rounds.hpp"
#include "platform/file_identity.hpp"
#include "platform/last_error.hpp"
#include "platform/rename.hpp"
#include "platform/stamped.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "platform/random.hpp"

namespace pexa_platform {

namespace {

int open_retrying(const char* path, int flags, mode_t mode = 0666) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Set once the system has answered that it cannot open with links refused on the way.
std::atomic<bool> g_no_unlinked_open{false};

// An open that the system refuses (ELOOP) where any part of the path is a link; -1 also where the
// system cannot be asked so.
int open_unlinked(const char* path, int flags) {
  if (g_no_unlinked_open.load(std::memory_order_relaxed)) return -1;
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_NO_SYMLINKS;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == EINVAL || errno == E2BIG))
    g_no_unlinked_open.store(true, std::memory_order_relaxed);
  return static_cast<int>(fd);
}

// An open as the fault layer sees it: counted, perhaps refused, and a file it may write noted.
// With `direct`, a path in its plain absolute form is first opened with links refused on the way:
// where that opens, `direct` is set, and the path is the system's name for the file opened. Any
// other answer of that open leaves the file to the ordinary open.
int open_counted(const std::filesystem::path& path, int flags, mode_t mode = 0666, bool* direct = nullptr) {
  if (through_a_link(path)) {
    errno = ELOOP;
    return -1;
  }
  faults::Scope scope(faults::Call::Open, path);
  if (scope.refused()) {
    errno = scope.refused();
    return -1;
  }
  const bool writes = (flags & O_ACCMODE) != O_RDONLY;
  if (writes) scope.will_write(path, (flags & O_CREAT) != 0);
  if (direct && !writes && (flags & O_CREAT) == 0 && plainly_absolute(path.native())) {
    if (const int fd = open_unlinked(path.c_str(), flags); fd >= 0) {
      *direct = true;
      return fd;
    }
  }
  const int fd = open_retrying(path.c_str(), flags, mode);
  if (fd >= 0 && writes) scope.opened(fd, path);
  return fd;
}

// A file opened for reading, closed when dropped, with its metadata as it was opened.
struct Opened {
  int fd = -1;
  struct stat st {};
  Opened() = default;
  Opened(Opened&& other) noexcept : fd(std::exchange(other.fd, -1)), st(other.st) {}
  Opened& operator=(Opened&&) = delete;
  ~Opened() {
    if (fd >= 0) ::close(fd);
  }
};

// The error of an open that met a symbolic link where a file was named, or else the open's own.
std::error_code open_error() {
  return errno == ELOOP ? not_a_regular_file() : last_error();
}

// Opens a file the program reads or writes: never through a symbolic link in its last component
// (a link planted among the program's own files would lead a write outside them), never waiting
// on a FIFO or a device, and refused unless it is a regular file. A folder answers as the system
// does ("is a directory") unless `folder_is_not_regular`. A file opened to be written must have
// no other name (a hard link planted there would lead the write outside just as well), and it is
// emptied (O_TRUNC) only once that is known, so that a file refused keeps its bytes.
Io<int> open_regular(const std::filesystem::path& path, int flags, struct stat& st, bool folder_is_not_regular = false,
                     bool* direct = nullptr) {
  const bool writes = (flags & O_ACCMODE) != O_RDONLY;
  const int fd = open_counted(path, (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK, 0666, direct);
  if (fd < 0) return pexa_core::err(open_error());
  std::error_code e;
  if (::fstat(fd, &st) != 0) {
    e = last_error();
  } else if (S_ISDIR(st.st_mode) && !folder_is_not_regular) {
    e = std::make_error_code(std::errc::is_a_directory);
  } else if (!S_ISREG(st.st_mode)) {
    e = not_a_regular_file();
  } else if (writes && st.st_nlink != 1) {
    e = has_other_names();
  } else if ((flags & O_TRUNC) == 0) {
    return fd;
  } else {
    int rc;
    do {
      rc = ::ftruncate(fd, 0);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
      st.st_size = 0;
      return fd;
    }
    e = last_error();
  }
  ::close(fd);
  return pexa_core::err(e);
}

Io<Opened> open_for_read(const std::filesystem::path& path, int flags, bool folder_is_not_regular = false,
                         bool* direct = nullptr) {
  Opened out;
  auto fd = open_regular(path, flags, out.st, folder_is_not_regular, direct);
  if (!fd) return pexa_core::err(fd.error());
  out.fd = *fd;
  return out;
}

// The file from its start to its end, read straight into the result rather than trusting `size`
// (the file may grow meanwhile): one byte of room past the size sees the end in the same call. A
// file that tells no size (a kernel setting under /proc, say) is read in calls of at least 64 KiB,
// because such a file may answer a read past its start with nothing.
IoStatus read_to_end(int fd, std::uint64_t size, std::string& out) {
  const std::size_t want = size == 0 ? std::size_t{65536} : static_cast<std::size_t>(size) + 1;
  // Room that is there already is used as it is (sized without clearing, so what it held is not
  // zeroed again); room that is not is taken with an eighth to spare, so that the next file of
  // about the same size fits it too, and without copying what the string held.
  if (out.capacity() < want) {
    out.clear();
    out.reserve(want + want / 8);
  }
  out.resize(want);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) out.resize(out.size() * 2);
    const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return pexa_core::err(last_error());
    }
    if (n == 0) break;
    const bool short_read = static_cast<std::size_t>(n) < out.size() - got;
    got += static_cast<std::size_t>(n);
    // Answered short of the room at or past the size it told: the end.
    if (size > 0 && short_read && got >= size) break;
  }
  out.resize(got);
  return io_ok();
}

Io<std::string> read_to_end(int fd, std::uint64_t size) {
  std::string out;
  if (auto r = read_to_end(fd, size, out); !r) return pexa_core::err(r.error());
  return out;
}

// The name the system gives what `fd` has open; none for a link, a file with no name left (a
// removed file's name reads with " (deleted)" after it) or where the system does not tell.
std::optional<std::filesystem::path> name_of_open(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISLNK(st.st_mode) || st.st_nlink == 0) return std::nullopt;
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string name(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), name.data(), name.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= name.size() || name[0] != '/') return std::nullopt;
  name.resize(static_cast<std::size_t>(n));
  return std::filesystem::path(std::move(name));
}

pexa_core::photo::UnixStamp identity_from(const struct stat& st) {
  return pexa_core::photo::UnixStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                                     static_cast<std::int64_t>(st.st_ctim.tv_sec),
                                     static_cast<std::int64_t>(st.st_ctim.tv_nsec)};
}

Stamp stamp_from(const struct stat& st) {
  constexpr std::int64_t kNs = 1'000'000'000;
  return Stamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
               static_cast<std::uint64_t>(st.st_size),
               static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNs + st.st_mtim.tv_nsec,
               static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNs + st.st_ctim.tv_nsec};
}

// Temporaries of replacements this process is making now.
std::mutex g_replacing_lock;
std::set<std::filesystem::path>& replacing() {
  static std::set<std::filesystem::path> paths;
  return paths;
}

// A name for a temporary beside `target` that no other writer is using:
// ".{name}.{pid}-{n}.tmp", n from a process-wide counter.
std::filesystem::path fresh_sibling(const std::filesystem::path& target) {
  static std::atomic<std::uint64_t> counter{0};
  std::string name = ".";
  name += target.filename().string();
  name += '.';
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(counter.fetch_add(1));
  name += ".tmp";
  return target.parent_path() / name;
}

// Removes the temporaries beside `target` that replacements of it left and no writer is making
// any more: of a process that has ended, or of this one and not being written now.
void remove_left_siblings(const std::filesystem::path& target) {
  const std::string head = "." + target.filename().string() + ".";
  const std::filesystem::path dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::filesystem::path> left;
  const long self = static_cast<long>(::getpid());
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (!name.starts_with(head) || !name.ends_with(".tmp")) continue;
    const std::string_view tag = name.substr(head.size(), name.size() - head.size() - 4);  // "{pid}-{n}"
    const auto dash = tag.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == tag.size() || dash > 10) continue;
    long pid = 0;
    bool digits = true;
    for (std::size_t i = 0; i < tag.size(); ++i) {
      if (i == dash) continue;
      if (tag[i] < '0' || tag[i] > '9') digits = false;
      else if (i < dash) pid = pid * 10 + (tag[i] - '0');
    }
    if (!digits) continue;
    const auto path = dir / std::string(name);
    if (pid == self) {
      std::lock_guard hold(g_replacing_lock);
      if (!replacing().contains(path)) left.push_back(path);
    } else if (pid > 0 && pid <= std::numeric_limits<pid_t>::max() && ::kill(static_cast<pid_t>(pid), 0) != 0 &&
               errno == ESRCH) {
      left.push_back(path);
    }
  }
  ::closedir(d);
  for (const auto& path : left) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)remove_file(path);
  }
}

// A name "{prefix}XXXXXX" beside `target`, the six characters drawn from A-Z, a-z and 0-9.
std::filesystem::path prefixed_sibling(const std::filesystem::path& target, const std::string& prefix) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<std::uint8_t, 6> bytes{};
  if (!random_bytes(bytes).ok()) {
    static std::atomic<std::uint32_t> counter{0};
    std::uint32_t seed = static_cast<std::uint32_t>(::getpid()) * 2654435761u + ++counter;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(seed >>= 3);
  }
  std::string name = prefix;
  for (std::uint8_t b : bytes) name += kAlphabet[b % kAlphabet.size()];
  return target.parent_path() / name;
}

class FileCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "pexa.file"; }
  std::string message(int c) const override {
    return c == 2 ? "the file has another name (a hard link) and is not written" : "not a regular file";
  }
};

const FileCategory& file_category() {
  static const FileCategory category;
  return category;
}

}  // namespace

std::error_code not_a_regular_file() { return {1, file_category()}; }

std::error_code has_other_names() { return {2, file_category()}; }

File::File(File&& other) noexcept : fd_(other.fd_), named_(std::move(other.named_)) {
  other.fd_ = -1;
  other.named_.reset();
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    fd_ = other.fd_;
    other.fd_ = -1;
    named_ = std::move(other.named_);
    other.named_.reset();
  }
  return *this;
}

File::~File() { (void)close(); }

Io<File> File::open(const std::filesystem::path& path, Mode mode) {
  int flags = 0;
  switch (mode) {
    case Mode::Read: flags = O_RDONLY; break;
    case Mode::ReadWrite: flags = O_RDWR; break;
    case Mode::ReadWriteCreate: flags = O_RDWR | O_CREAT; break;
    case Mode::WriteTruncate: flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case Mode::CreateNew: flags = O_WRONLY | O_CREAT | O_EXCL; break;
    case Mode::ReadRegular: flags = O_RDONLY; break;
  }
  struct stat st {};
  auto fd = open_regular(path, flags, st, mode == Mode::ReadRegular);
  if (!fd) return pexa_core::err(fd.error());
  return File(*fd);
}

Io<std::uint64_t> File::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return pexa_core::err(last_error());
  return static_cast<std::uint64_t>(st.st_size);
}

Io<File> File::open_named(const std::filesystem::path& path) {
  struct stat st {};
  bool direct = false;
  auto fd = open_regular(path, O_RDONLY, st, true, &direct);
  if (!fd) return pexa_core::err(fd.error());
  File out(*fd);
  if (direct) out.named_ = path;
  return out;
}

std::optional<std::filesystem::path> File::name() const {
  if (named_) return named_;
  return name_of_open(fd_);
}

Io<File::Id> File::id() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return pexa_core::err(last_error());
  return Id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

Io<std::string> File::read_at(std::uint64_t offset, std::size_t length) const {
  std::string out(length, '\0');
  auto got = read_at_into(offset, out);
  if (!got) return pexa_core::err(got.error());
  out.resize(*got);
  return out;
}

Io<std::size_t> File::read_at_into(std::uint64_t offset, std::span<char> into) const {
  faults::Scope scope(faults::Call::Read, {});
  if (scope.refused()) return pexa_core::err(scope.refusal());
  std::size_t got = 0;
  while (got < into.size()) {
    const ssize_t n = ::pread(fd_, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return pexa_core::err(last_error());
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

namespace {

// The largest piece a file is read in when it is not held whole.
constexpr std::size_t kPiece = 1 << 20;

// Up to `want` bytes (at most a piece) of `fd` from `offset`, read into this thread's buffer, which
// the next piece read on the thread overwrites; empty at the end of the file.
Io<std::string_view> read_piece(int fd, std::uint64_t offset, std::size_t want) {
  thread_local std::string buffer;
  if (buffer.size() < want) buffer.resize(want);
  for (;;) {
    const ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(offset));
    if (n >= 0) return std::string_view(buffer.data(), static_cast<std::size_t>(n));
    if (errno != EINTR) return pexa_core::err(last_error());
  }
}

}  // namespace

Io<std::uint64_t> File::read_pieces_at(std::uint64_t offset, std::uint64_t length,
                                      const std::function<void(std::string_view)>& piece) const {
  faults::Scope scope(faults::Call::Read, {});
  if (scope.refused()) return pexa_core::err(scope.refusal());
  std::uint64_t got = 0;
  while (got < length) {
    auto read = read_piece(fd_, offset + got, static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, length - got)));
    if (!read) return pexa_core::err(read.error());
    if (read->empty()) break;
    piece(*read);
    got += read->size();
  }
  return got;
}

Io<std::string> File::read_all() const {
  auto size_now = size();
  if (!size_now) return pexa_core::err(size_now.error());
  faults::Scope scope(faults::Call::Read, {});
  if (scope.refused()) return pexa_core::err(scope.refusal());
  return read_to_end(fd_, *size_now);
}

Io<std::uint64_t> File::seek_end() {
  const off_t at = ::lseek(fd_, 0, SEEK_END);
  if (at < 0) return pexa_core::err(last_error());
  return static_cast<std::uint64_t>(at);
}

IoStatus File::write_all(std::string_view bytes) {
  faults::Scope scope(faults::Call::Write, {});
  if (scope.refused()) return pexa_core::err(scope.refusal());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return pexa_core::err(last_error());
    }
    if (n == 0) return pexa_core::err(std::make_error_code(std::errc::io_error));
    done += static_cast<std::size_t>(n);
  }
  return io_ok();
}

IoStatus File::set_length(std::uint64_t length) {
  if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return pexa_core::err(std::make_error_code(std::errc::file_too_large));
  faults::Scope scope(faults::Call::Write, {});
  if (scope.refused()) return pexa_core::err(scope.refusal());
  int rc;
  do {
    rc = ::ftruncate(fd_, static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return pexa_core::err(last_error());
  return io_ok();
}

namespace {
std::atomic<std::uint64_t> g_syncs{0};
}  // namespace

std::uint64_t syncs_so_far() { return g_syncs.load(); }

IoStatus File::sync() {
  faults::Scope scope(faults::Call::Flush, {});
  if (scope.refused()) return pexa_core::err(scope.refusal());
  g_syncs.fetch_add(1);
  if (::fsync(fd_) != 0) return pexa_core::err(last_error());
  scope.flushed(fd_);
  return io_ok();
}

IoStatus File::close() {
  named_.reset();
  if (fd_ < 0) return io_ok();
  const int fd = fd_;
  fd_ = -1;
  // Linux releases the descriptor even when close reports an error: never retry.
  if (::close(fd) != 0 && errno != EINTR) return pexa_core::err(last_error());
  return io_ok();
}

std::optional<pexa_core::photo::UnixStamp> identity_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return identity_from(st);
}

std::optional<pexa_core::photo::UnixStamp> direct_identity(const std::filesystem::path& path) {
  if (!plainly_absolute(path.native()) || through_a_link(path)) return std::nullopt;
  faults::Scope scope(faults::Call::Open, path);
  if (scope.refused()) return std::nullopt;
  // A look, not a read: the descriptor reaches the file's metadata only.
  const int fd = open_unlinked(path.c_str(), O_PATH | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  const bool looked = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!looked || !S_ISREG(st.st_mode)) return std::nullopt;
  return identity_from(st);
}

DirectLooks::~DirectLooks() {
  for (const auto& [path, fd] : folders_)
    if (fd >= 0) ::close(fd);
}

int DirectLooks::folder(const std::filesystem::path& path) {
  std::lock_guard hold(lock_);
  if (const auto at = folders_.find(path); at != folders_.end()) return at->second;
  const int fd = open_unlinked(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
  folders_.emplace(path, fd);
  return fd;
}

std::optional<pexa_core::photo::UnixStamp> DirectLooks::identity(const std::filesystem::path& path) {
  if (!plainly_absolute(path.native()) || through_a_link(path)) return std::nullopt;
  faults::Scope scope(faults::Call::Open, path);
  if (scope.refused()) return std::nullopt;
  const int dir = folder(path.parent_path());
  if (dir < 0) return std::nullopt;
  struct stat st {};
  if (::fstatat(dir, path.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return identity_from(st);
}

bool DirectLooks::still_reached() {
  std::lock_guard hold(lock_);
  for (const auto& [path, fd] : folders_) {
    if (fd < 0) continue;
    const int now = open_unlinked(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
    if (now < 0) return false;
    struct stat a {}, b {};
    const bool same = ::fstat(fd, &a) == 0 && ::fstat(now, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    ::close(now);
    if (!same) return false;
  }
  return true;
}

namespace {

constexpr long kFuseMagic = 0x65735546, kMsdosMagic = 0x4d44, kExfatMagic = 0x2011BAB0;

}  // namespace

bool same_write_time(const std::filesystem::path& path, std::int64_t a, std::int64_t b) {
  if (a == b) return true;
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return false;
  const long type = static_cast<long>(fs.f_type);
  const std::int64_t step = type == kExfatMagic ? 10 : type == kMsdosMagic || type == kFuseMagic ? 2000 : 0;
  const std::int64_t apart = a > b ? a - b : b - a;
  return apart < step;
}

bool identity_tells_changes(const std::filesystem::path& path, std::uint64_t device) {
  static std::mutex lock;
  static std::map<std::uint64_t, bool>& known = *new std::map<std::uint64_t, bool>();
  {
    std::lock_guard hold(lock);
    if (const auto at = known.find(device); at != known.end()) return at->second;
  }
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return false;  // not known: the content decides
  const long type = static_cast<long>(fs.f_type);
  const bool tells = type != kFuseMagic && type != kMsdosMagic && type != kExfatMagic;
  std::lock_guard hold(lock);
  known.emplace(device, tells);
  return tells;
}

namespace {

// The file's bytes handed to `piece` in order through this thread's buffer, a megabyte at a time
// (one byte of room past the size sees the end in the same call); `piece` answers false to stop.
// Answers whether every byte was handed over.
Io<bool> read_pieces(int fd, std::uint64_t size, const std::function<bool(std::string_view)>& piece) {
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size + 1));
  std::uint64_t at = 0;
  for (;;) {
    auto read = read_piece(fd, at, want);
    if (!read) return pexa_core::err(read.error());
    if (read->empty()) return true;
    if (!piece(*read)) return false;
    at += read->size();
    // Short of what was asked at or past the size it had when opened: the end.
    if (read->size() < want && at >= size) return true;
  }
}

}  // namespace

Io<IdentityAround> read_identified(const std::filesystem::path& path,
                                   const std::function<void(std::string_view)>& piece, bool named) {
  bool direct = false;
  auto f = open_for_read(path, O_RDONLY, true, named ? &direct : nullptr);
  if (!f) return pexa_core::err(f.error());
  faults::Scope scope(faults::Call::Read, path);
  if (scope.refused()) return pexa_core::err(scope.refusal());
  IdentityAround out{identity_from(f->st), {}, std::nullopt, static_cast<std::uint64_t>(f->st.st_size), std::nullopt};
  if (const auto s = static_cast<std::int64_t>(f->st.st_mtim.tv_sec); s >= -2'000'000'000 && s < 4'000'000'000)
    out.modified_ns = s * 1'000'000'000 + f->st.st_mtim.tv_nsec;
  if (auto r = read_pieces(f->fd, static_cast<std::uint64_t>(f->st.st_size),
                           [&](std::string_view p) {
                             piece(p);
                             return true;
                           });
      !r)
    return pexa_core::err(r.error());
  struct stat after {};
  if (::fstat(f->fd, &after) != 0) return pexa_core::err(last_error());
  out.read = identity_from(after);
  if (named) out.name = direct ? std::optional<std::filesystem::path>(path) : name_of_open(f->fd);
  return out;
}

std::optional<Stamp> stamp_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_from(st);
}

std::int64_t file_clock_now_ns() {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

Io<StampedBytes> read_stamped(const std::filesystem::path& path, std::int64_t began_ns) {
  // The stamps of the open file: a file renamed onto the path meanwhile is another file, whose
  // stamp a later look at the path tells apart.
  auto f = open_for_read(path, O_RDONLY);
  if (!f) return pexa_core::err(f.error());
  faults::Scope scope(faults::Call::Read, path);
  if (scope.refused()) return pexa_core::err(scope.refusal());
  auto bytes = read_to_end(f->fd, static_cast<std::uint64_t>(f->st.st_size));
  if (!bytes) return pexa_core::err(bytes.error());
  StampedBytes out{std::move(*bytes), std::nullopt};
  struct stat after {};
  if (::fstat(f->fd, &after) != 0) return out;
  const Stamp a = stamp_from(f->st);
  // The same file before and after, of the size read, last changed long enough ago.
  if (a == stamp_from(after) && a.size == out.bytes.size() && a.changed_ns + kStampSettle.count() < began_ns)
    out.settled = a;
  return out;
}

Io<std::optional<Stamp>> read_stamped_pieces(const std::filesystem::path& path, std::int64_t began_ns,
                                             const std::function<bool(std::string_view, std::uint64_t)>& piece) {
  auto f = open_for_read(path, O_RDONLY);
  if (!f) return pexa_core::err(f.error());
  faults::Scope scope(faults::Call::Read, path);
  if (scope.refused()) return pexa_core::err(scope.refusal());
  const Stamp a = stamp_from(f->st);
  std::uint64_t read = 0;
  auto whole = read_pieces(f->fd, a.size, [&](std::string_view p) {
    read += p.size();
    return piece(p, a.size);
  });
  if (!whole) return pexa_core::err(whole.error());
  struct stat after {};
  if (!*whole || ::fstat(f->fd, &after) != 0) return std::optional<Stamp>();
  // As read_stamped: the same file before and after, of the size read, last changed long enough ago.
  if (a == stamp_from(after) && a.size == read && a.changed_ns + kStampSettle.count() < began_ns) return std::optional<Stamp>(a);
  return std::optional<Stamp>();
}

Io<std::string> read_file(const std::filesystem::path& path) {
  std::string out;
  if (auto r = read_file_into(path, out); !r) return pexa_core::err(r.error());
  return out;
}

IoStatus read_file_into(const std::filesystem::path& path, std::string& into) {
  auto f = open_for_read(path, O_RDONLY);
  if (!f) return pexa_core::err(f.error());
  faults::Scope scope(faults::Call::Read, path);
  if (scope.refused()) return pexa_core::err(scope.refusal());
  return read_to_end(f->fd, static_cast<std::uint64_t>(f->st.st_size), into);
}

Io<bool> file_holds(const std::filesystem::path& path, std::string_view bytes) {
  auto f = open_for_read(path, O_RDONLY);
  if (!f) return pexa_core::err(f.error());
  const int fd = f->fd;
  if (static_cast<std::uint64_t>(f->st.st_size) != bytes.size()) return false;
  faults::Scope scope(faults::Call::Read, path);
  if (scope.refused()) return pexa_core::err(scope.refusal());
  // Through the thread's piece buffer: a writer looks at every photo it writes once more just
  // before its rename, and would take a fresh megabyte each time.
  const std::size_t want = std::min(kPiece, bytes.size() + 1);
  std::size_t at = 0;
  for (;;) {
    auto piece = read_piece(fd, at, want);
    if (!piece) return pexa_core::err(piece.error());
    if (piece->empty()) return at == bytes.size();
    const std::size_t got = piece->size();
    // Grown since the size was read: more bytes than asked for.
    if (got > bytes.size() - at) return false;
    if (std::memcmp(piece->data(), bytes.data() + at, got) != 0) return false;
    at += got;
  }
}

Io<std::filesystem::path> create_temp_directory(std::string_view prefix) {
  std::error_code e;
  std::filesystem::path base = std::filesystem::temp_directory_path(e);
  if (e) return pexa_core::err(e);
  std::string name = (base / std::string(prefix)).string() + "XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) return pexa_core::err(last_error());
  return std::filesystem::path(name);
}

IoStatus make_folders(const std::filesystem::path& dir) {
  if (through_a_link(dir, true)) return pexa_core::err(not_a_regular_file());
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return pexa_core::err(ec);
  return io_ok();
}

IoStatus sync_directory(const std::filesystem::path& dir) {
  const std::filesystem::path where = dir.empty() ? std::filesystem::path(".") : dir;
  faults::Scope scope(faults::Call::FolderFlush, where);
  if (scope.refused()) return pexa_core::err(scope.refusal());
  const int fd = open_retrying(where.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return pexa_core::err(last_error());
  g_syncs.fetch_add(1);
  const int rc = ::fsync(fd);
  const std::error_code e = rc != 0 ? last_error() : std::error_code{};
  ::close(fd);
  if (rc != 0) return pexa_core::err(e);
  scope.folder_flushed(where);
  return io_ok();
}

void PendingFlushes::add(const std::filesystem::path& dir) { dirs_.insert(dir.empty() ? std::filesystem::path(".") : dir); }

std::map<std::filesystem::path, std::error_code> PendingFlushes::flush() {
  std::map<std::filesystem::path, std::error_code> failed;
  for (const auto& dir : dirs_) {
    if (auto synced = sync_directory(dir); !synced && synced.error() != std::errc::no_such_file_or_directory)
      failed.emplace(dir, synced.error());
  }
  dirs_.clear();
  return failed;
}

IoStatus rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (through_a_link(from) || through_a_link(to)) return pexa_core::err(not_a_regular_file());
  faults::Scope scope(faults::Call::Rename, to);
  if (scope.refused()) return pexa_core::err(scope.refusal());
  scope.will_rename(from, to);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return io_ok();
  if (errno != EINVAL && errno != ENOSYS) return pexa_core::err(last_error());
  // A file system without the no-replace rename: a second link, which a taken name refuses, then
  // the old name let go.
  if (::link(from.c_str(), to.c_str()) != 0) return pexa_core::err(last_error());
  if (::unlink(from.c_str()) != 0) {
    const std::error_code e = last_error();
    (void)::unlink(to.c_str());
    return pexa_core::err(e);
  }
  return io_ok();
}

struct StagedReplacement::State {
  // From before its name is taken until the replacement ends, a temporary is this process's own:
  // no other replacement removes it.
  struct Held {
    std::optional<std::filesystem::path> path;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    void hold(const std::filesystem::path& p) {
      release();
      std::lock_guard on(g_replacing_lock);
      replacing().insert(p);
      path = p;
    }
    void release() {
      if (!path) return;
      std::lock_guard on(g_replacing_lock);
      replacing().erase(*path);
      path.reset();
    }
    ~Held() { release(); }
  };

  std::filesystem::path target;
  std::filesystem::path temporary;
  bool sync = true;
  FolderFlush* folder = nullptr;
  Held held;
  bool settled = false;  // renamed in, or removed
};

StagedReplacement::StagedReplacement(std::unique_ptr<State> state) : state_(std::move(state)) {}
StagedReplacement::StagedReplacement(StagedReplacement&&) noexcept = default;
StagedReplacement& StagedReplacement::operator=(StagedReplacement&& other) noexcept {
  if (this != &other) {
    abandon();
    state_ = std::move(other.state_);
  }
  return *this;
}
StagedReplacement::~StagedReplacement() { abandon(); }

void StagedReplacement::abandon() {
  if (!state_ || state_->settled) return;
  state_->settled = true;
  (void)remove_file(state_->temporary);
}

IoStatus StagedReplacement::put_in_place() {
  if (!state_ || state_->settled) return pexa_core::err(std::make_error_code(std::errc::invalid_argument));
  State& st = *state_;
  if (auto r = rename_file(st.temporary, st.target); !r) {
    abandon();
    return pexa_core::err(r.error());
  }
  st.settled = true;
  // Once renamed the file is in place: a folder that will not flush does not undo the
  // replacement, and answering a failure would send the caller after one that did not happen.
  if (st.sync && st.folder) (void)st.folder->flush();
  else if (st.sync) (void)sync_directory(st.target.parent_path());
  return io_ok();
}

Io<StagedReplacement> stage_replacement(const std::filesystem::path& target, std::string_view bytes,
                                        const ReplaceOptions& options) {
  auto state = std::make_unique<StagedReplacement::State>();
  state->target = target;
  state->sync = options.sync;
  state->folder = options.folder;
  std::filesystem::path& temporary = state->temporary;
  Io<File> opened = pexa_core::err(std::make_error_code(std::errc::file_exists));
  if (options.temporary) {
    temporary = *options.temporary;
    opened = File::open(temporary, File::Mode::WriteTruncate);
  } else {
    if (!options.temporary_prefix) remove_left_siblings(target);
    for (int attempt = 0; attempt < 64 && !opened && opened.error() == std::errc::file_exists; ++attempt) {
      temporary = options.temporary_prefix ? prefixed_sibling(target, *options.temporary_prefix) : fresh_sibling(target);
      state->held.hold(temporary);
      opened = File::open(temporary, File::Mode::CreateNew);
    }
  }
  if (!opened) {
    // A leftover of an earlier crash that will not open for writing would otherwise refuse every
    // later write of this file: it goes with this failure, so the next write starts afresh.
    if (options.temporary) (void)remove_file(temporary);
    return pexa_core::err(opened.error());
  }
  File file = std::move(opened).value();

  auto fail = [&](std::error_code e) -> Io<StagedReplacement> {
    (void)file.close();
    (void)remove_file(temporary);
    return pexa_core::err(e);
  };

  // Keep the permission bits of the file being replaced.
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (::chmod(temporary.c_str(), st.st_mode & 07777) != 0) return fail(last_error());
  }
  if (auto w = file.write_all(bytes); !w) return fail(w.error());
  if (options.sync) {
    if (auto s = file.sync(); !s) return fail(s.error());
  }
  if (auto c = file.close(); !c) return fail(c.error());
  return StagedReplacement(std::move(state));
}

IoStatus replace_file(const std::filesystem::path& target, std::string_view bytes, const ReplaceOptions& options) {
  auto staged = stage_replacement(target, bytes, options);
  if (!staged) return pexa_core::err(staged.error());
  return staged->put_in_place();
}

Io<std::vector<std::string>> names_starting_with(const std::filesystem::path& folder, std::string_view prefix) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return pexa_core::err(last_error());
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) break;
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name.starts_with(prefix)) names.emplace_back(name);
  }
  const int listed = errno;
  ::closedir(d);
  if (listed != 0) return pexa_core::err(std::error_code(listed, std::generic_category()));
  return names;
}

std::uint64_t remove_left_temporaries(const std::filesystem::path& folder, std::string_view prefix) {
  if (prefix.empty()) return 0;
  auto names = names_starting_with(folder, prefix);
  if (!names) return 0;
  std::vector<std::filesystem::path> left;
  for (const std::string& name : *names) {
    if (name.size() != prefix.size() + 6) continue;
    if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }))
      continue;
    auto path = folder / name;
    std::lock_guard hold(g_replacing_lock);
    if (!replacing().contains(path)) left.push_back(std::move(path));
  }
  std::uint64_t removed = 0;
  for (const auto& path : left) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (remove_file(path)) ++removed;
  }
  return removed;
}

IoStatus rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (through_a_link(from) || through_a_link(to)) return pexa_core::err(not_a_regular_file());
  faults::Scope scope(faults::Call::Rename, to);
  if (scope.refused()) return pexa_core::err(scope.refusal());
  scope.will_rename(from, to);
  if (::rename(from.c_str(), to.c_str()) != 0) return pexa_core::err(last_error());
  return io_ok();
}

IoStatus remove_file(const std::filesystem::path& path) {
  if (through_a_link(path)) return pexa_core::err(not_a_regular_file());
  faults::Scope scope(faults::Call::Remove, path);
  if (scope.refused()) return pexa_core::err(scope.refusal());
  scope.will_remove(path);
  if (::unlink(path.c_str()) == 0) return io_ok();
  if (errno != EISDIR || ::rmdir(path.c_str()) != 0) return pexa_core::err(last_error());
  return io_ok();
}

Io<bool> remove_if_present(const std::filesystem::path& path) {
  auto removed = remove_file(path);
  if (removed) return true;
  if (removed.error() == std::errc::no_such_file_or_directory) return false;
  return pexa_core::err(removed.error());
}

IoStatus remove_tree(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return io_ok();
    return pexa_core::err(last_error());
  }
  if (S_ISDIR(st.st_mode)) {
    std::vector<std::filesystem::path> inside;
    DIR* d = ::opendir(path.c_str());
    if (!d) return pexa_core::err(last_error());
    while (const dirent* e = ::readdir(d)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      inside.push_back(path / std::string(name));
    }
    ::closedir(d);
    for (const auto& p : inside)
      if (auto r = remove_tree(p); !r) return r;
  }
  if (auto r = remove_if_present(path); !r) return pexa_core::err(r.error());
  return io_ok();
}

std::optional<std::filesystem::path> opened_name(const std::filesystem::path& path) {
  const int fd = open_retrying(path.c_str(), O_PATH | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::optional<std::filesystem::path> out = name_of_open(fd);
  ::close(fd);
  return out;
}

}  // namespace pexa_platform
