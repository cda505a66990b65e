#pragma once
// Whether a file may have changed since this process marked it: written into or cut, its
// permissions, times or links changed, moved or removed, or another file put at its path. A
// writer that keeps what it last wrote to a file marks the file right after the write, and
// trusts what it kept only while the watch says unchanged. Whenever the watch cannot tell (no
// watch could be set, the kernel dropped events, the process is a fork of the one that set it),
// it says changed, so what was kept is never trusted past a change.
//
// Safe to share between threads.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/stamped.hpp"

namespace pexa_platform {

class FileWatch {
 public:
  // One file marked at one moment. It holds its watch until it goes; the watch must outlive it.
  class Mark {
   public:
    Mark(Mark&& other) noexcept;
    Mark& operator=(Mark&& other) noexcept;
    Mark(const Mark&) = delete;
    Mark& operator=(const Mark&) = delete;
    ~Mark();

   private:
    friend class FileWatch;
    Mark(FileWatch* watch, int wd, std::uint64_t at, const Stamp& stamp) : watch_(watch), wd_(wd), at_(at), stamp_(stamp) {}
    FileWatch* watch_ = nullptr;
    int wd_ = -1;
    std::uint64_t at_ = 0;
    Stamp stamp_;
  };

  FileWatch() = default;
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;
  ~FileWatch();

  // Marks the regular file the path names now (a link is not followed). None when it cannot be
  // watched (missing, not a regular file, no watch left).
  std::optional<Mark> mark(const std::filesystem::path& file);

  // Whether the marked file may have changed since the mark, or the path no longer names it as it
  // was then.
  bool changed_since(const Mark& mark, const std::filesystem::path& file);

 private:
  struct Watched {
    std::uint64_t last_event = 0;
    std::size_t marks = 0;
  };
  void release(int wd);
  bool usable();  // under lock_
  void drain();   // under lock_

  std::mutex lock_;
  int fd_ = -1;
  int owner_ = 0;                    // the process the watch was set up in
  bool broken_ = false;              // the event stream failed: every question reads changed
  std::uint64_t seen_ = 0;           // advances with each event read
  std::uint64_t overflowed_at_ = 0;  // when the kernel last said it dropped events
  std::unordered_map<int, Watched> watched_;
};

}  // namespace pexa_platform
