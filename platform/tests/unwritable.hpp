#pragma once
// A file made unwritable for this process for a test's length.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace pexa_platform::testing {

// Makes a file unwritable for this process: read-only for a user, immutable for root (whom modes do
// not stop). Undone when it goes, so the folder can be removed.
class Unwritable {
 public:
  explicit Unwritable(const std::filesystem::path& p) : path_(p) {
    if (::geteuid() != 0) {
      made_ = ::chmod(p.c_str(), 0444) == 0;
      return;
    }
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    made_ = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= FS_IMMUTABLE_FL, true) &&
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    immutable_ = made_;
    if (fd >= 0) ::close(fd);
  }
  ~Unwritable() {
    if (!immutable_) return;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) ::close(fd);
  }
  Unwritable(const Unwritable&) = delete;
  Unwritable& operator=(const Unwritable&) = delete;
  bool made() const { return made_; }

 private:
  std::filesystem::path path_;
  bool made_ = false;
  bool immutable_ = false;
};

}  // namespace pexa_platform::testing
