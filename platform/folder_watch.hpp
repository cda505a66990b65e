#pragma once
// Whether a folder's entries may have changed since a moment this process marked: an entry made,
// removed or renamed in it, a change to the folder's own permissions or times, or the folder
// itself removed, renamed or unmounted. A caller that keeps a folder's listing marks the folder
// before it lists, and lists again only when the watch says changed. Whenever the watch cannot
// tell (no watch could be set, the kernel dropped events), it says changed, so a kept listing is
// never trusted past a change. Writes into an existing file are not a change of entries.
//
// One owner: not shared between threads.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <unordered_map>

namespace pexa_platform {

class FolderWatch {
 public:
  // The moment a folder was marked, under one watch.
  struct Mark {
    int watch = -1;
    std::uint64_t at = 0;
  };

  FolderWatch() = default;
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;
  ~FolderWatch();

  // Marks the folder now; list it after this. None when it cannot be watched (missing, not a
  // folder, or no watch left), which every later question reads as changed.
  std::optional<Mark> mark(const std::filesystem::path& folder);

  // Whether the marked folder's entries may have changed since the mark; true without a mark.
  bool changed_since(const std::optional<Mark>& mark);

 private:
  void drain();

  int fd_ = -1;
  bool broken_ = false;              // the event stream failed: every question reads changed
  std::uint64_t seen_ = 0;           // advances with each event read
  std::uint64_t overflowed_at_ = 0;  // when the kernel last said it dropped events
  std::unordered_map<int, std::uint64_t> last_event_;
};

}  // namespace pexa_platform
