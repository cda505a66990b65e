#include "platform/folder_watch.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include "platform/inotify_linux.hpp"

// One inotify instance, opened at the first mark. Its events only advance counters: a folder's
// watch remembers when it last saw an event, and a mark taken later than that reads unchanged.
// A folder removed or renamed ends its watch with IN_IGNORED (an event like any other), and a
// queue that overflowed (IN_Q_OVERFLOW) makes every mark taken before it read changed.

namespace pexa_platform {

namespace {

constexpr std::uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                       IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<FolderWatch::Mark> FolderWatch::mark(const std::filesystem::path& folder) {
  if (fd_ < 0 && !broken_) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) broken_ = true;
  }
  if (broken_) return std::nullopt;
  const int watch = ::inotify_add_watch(fd_, folder.c_str(), kEntryEvents);
  if (watch < 0) return std::nullopt;
  // Events already queued happened before the listing that follows, which sees their effect.
  drain();
  if (broken_) return std::nullopt;
  return Mark{watch, seen_};
}

bool FolderWatch::changed_since(const std::optional<Mark>& mark) {
  if (!mark || broken_) return true;
  drain();
  if (broken_ || overflowed_at_ > mark->at) return true;
  const auto last = last_event_.find(mark->watch);
  return last != last_event_.end() && last->second > mark->at;
}

void FolderWatch::drain() {
  const bool read = drain_inotify(fd_, [&](int watch, std::uint32_t mask) {
    ++seen_;
    if (mask & IN_Q_OVERFLOW) overflowed_at_ = seen_;
    else if (watch >= 0) last_event_[watch] = seen_;
  });
  if (!read) broken_ = true;
}

}  // namespace pexa_platform
