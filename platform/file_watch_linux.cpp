#include "platform/file_watch.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/inotify_linux.hpp"

// One inotify instance, opened at the first mark, with a watch on each marked file for as long as
// a mark holds it. Events only advance counters: a watch remembers when it last saw one, and a
// mark taken later reads unchanged. The watch is on the file itself, so a file put in its place
// by a rename is told apart by its stamp instead (another device and inode); a file removed ends
// its watch with IN_IGNORED, an event like any other, and a queue that overflowed (IN_Q_OVERFLOW)
// makes every mark taken before it read changed. A forked child shares the parent's event queue:
// reading it there would take the parent's events, so a child never reads it.

namespace pexa_platform {

namespace {

constexpr std::uint32_t kFileEvents =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF | IN_DONT_FOLLOW;

std::optional<Stamp> regular_stamp(const std::filesystem::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  constexpr std::int64_t kNs = 1'000'000'000;
  return Stamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
               static_cast<std::uint64_t>(st.st_size),
               static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNs + st.st_mtim.tv_nsec,
               static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNs + st.st_ctim.tv_nsec};
}

}  // namespace

FileWatch::Mark::Mark(Mark&& other) noexcept
    : watch_(std::exchange(other.watch_, nullptr)), wd_(other.wd_), at_(other.at_), stamp_(other.stamp_) {}

FileWatch::Mark& FileWatch::Mark::operator=(Mark&& other) noexcept {
  if (this != &other) {
    if (watch_) watch_->release(wd_);
    watch_ = std::exchange(other.watch_, nullptr);
    wd_ = other.wd_;
    at_ = other.at_;
    stamp_ = other.stamp_;
  }
  return *this;
}

FileWatch::Mark::~Mark() {
  if (watch_) watch_->release(wd_);
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileWatch::usable() {
  if (fd_ >= 0 && owner_ != ::getpid()) {
    ::close(fd_);
    fd_ = -1;
    broken_ = true;
  }
  if (fd_ < 0 && !broken_) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    owner_ = ::getpid();
    if (fd_ < 0) broken_ = true;
  }
  return !broken_;
}

std::optional<FileWatch::Mark> FileWatch::mark(const std::filesystem::path& file) {
  std::lock_guard hold(lock_);
  if (!usable()) return std::nullopt;
  const int wd = ::inotify_add_watch(fd_, file.c_str(), kFileEvents);
  if (wd < 0) return std::nullopt;
  // The mark counts from the moment its watch was set: an event of the file queued since then
  // (or, where the file was watched already, before) reads changed. The stamp is taken after the
  // watch is set, so no change falls between the two unseen.
  ++watched_[wd].marks;
  const std::uint64_t at = seen_;
  drain();
  const auto stamp = regular_stamp(file);
  if (broken_ || !stamp) {
    if (const auto it = watched_.find(wd); it != watched_.end() && --it->second.marks == 0) {
      watched_.erase(it);
      if (!broken_) ::inotify_rm_watch(fd_, wd);
    }
    return std::nullopt;
  }
  return Mark(this, wd, at, *stamp);
}

bool FileWatch::changed_since(const Mark& mark, const std::filesystem::path& file) {
  {
    std::lock_guard hold(lock_);
    if (mark.watch_ != this || !usable()) return true;
    drain();
    if (broken_ || overflowed_at_ > mark.at_) return true;
    const auto it = watched_.find(mark.wd_);
    if (it == watched_.end() || it->second.last_event > mark.at_) return true;
  }
  return regular_stamp(file) != mark.stamp_;
}

void FileWatch::release(int wd) {
  std::lock_guard hold(lock_);
  const auto it = watched_.find(wd);
  if (it == watched_.end() || --it->second.marks != 0) return;
  watched_.erase(it);
  if (fd_ >= 0 && owner_ == ::getpid()) ::inotify_rm_watch(fd_, wd);
}

void FileWatch::drain() {
  const bool read = drain_inotify(fd_, [&](int watch, std::uint32_t mask) {
    ++seen_;
    if (mask & IN_Q_OVERFLOW) {
      overflowed_at_ = seen_;
    } else if (const auto it = watched_.find(watch); it != watched_.end()) {
      it->second.last_event = seen_;
    }
  });
  if (!read) broken_ = true;
}

}  // namespace pexa_platform
