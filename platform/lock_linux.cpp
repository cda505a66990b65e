#include "platform/lock.hpp"
#include "platform/kept_folder.hpp"
#include "platform/last_error.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// flock locks belong to the open file description: a second open of the same file, in this
// process or another, cannot take the lock while the first holds it. (fcntl record locks are
// per process and would let a second writer in this process through.)

namespace pexa_platform {

namespace {

// A lock file is a regular file opened by its own name: a symbolic link planted in its place is
// never followed (nothing is made where it points), and a FIFO is not waited on.
int open_lock_file(const std::filesystem::path& path, int flags = O_RDWR | O_CREAT) {
  if (through_a_link(path)) {
    errno = ELOOP;
    return -1;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    errno = ELOOP;
    return -1;
  }
  return fd;
}

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (fd_ < 0) return;
  // Closing the only descriptor of the open file releases its lock.
  ::close(fd_);
  fd_ = -1;
}

namespace {

// Takes the lock on `fd` without waiting; closes `fd` unless it is held.
Io<std::optional<int>> try_lock_fd(int fd) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return std::optional<int>{};
    return pexa_core::err(std::error_code(e, std::system_category()));
  }
  return std::optional<int>(fd);
}

}  // namespace

Io<std::optional<FileLock>> try_lock_file(const std::filesystem::path& lock_path) {
  const int fd = open_lock_file(lock_path);
  if (fd < 0) return pexa_core::err(last_error());
  auto held = try_lock_fd(fd);
  if (!held) return pexa_core::err(held.error());
  if (!*held) return std::optional<FileLock>{};
  return std::optional<FileLock>(FileLock(**held));
}

Io<std::optional<FileLock>> try_lock_file_or_read(const std::filesystem::path& lock_path) {
  int fd = open_lock_file(lock_path);
  if (fd < 0) {
    const std::error_code first = last_error();
    fd = open_lock_file(lock_path, O_RDONLY);
    if (fd < 0) return pexa_core::err(first);
  }
  auto held = try_lock_fd(fd);
  if (!held) return pexa_core::err(held.error());
  if (!*held) return std::optional<FileLock>{};
  return std::optional<FileLock>(FileLock(**held));
}

Io<FileLock> lock_file(const std::filesystem::path& lock_path) {
  const int fd = open_lock_file(lock_path);
  if (fd < 0) return pexa_core::err(last_error());
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const std::error_code e = last_error();
    ::close(fd);
    return pexa_core::err(e);
  }
  return FileLock(fd);
}

}  // namespace pexa_platform
