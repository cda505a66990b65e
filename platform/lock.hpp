#pragma once
// Exclusive whole-file locks between writers, in other processes and in this one alike.
//
// A lock lives on its own lock file, which is created when absent and never removed or written.
// Two lockers of one file exclude each other even inside one process: the lock belongs to the
// open file, not to the process. A lock is released when its value is dropped (or the process
// ends); it is never inherited by programs this process starts.
#include <filesystem>
#include <optional>

#include "platform/io.hpp"

namespace pexa_platform {

class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  bool held() const { return fd_ >= 0; }
  void release();

 private:
  friend Io<std::optional<FileLock>> try_lock_file(const std::filesystem::path& lock_path);
  friend Io<std::optional<FileLock>> try_lock_file_or_read(const std::filesystem::path& lock_path);
  friend Io<FileLock> lock_file(const std::filesystem::path& lock_path);
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Takes the lock without waiting: the lock, or nothing when another holder has it.
Io<std::optional<FileLock>> try_lock_file(const std::filesystem::path& lock_path);

// As `try_lock_file`, for a lock file that may only open for reading (left read-only, or made
// unwritable): when the open for writing fails it is opened for reading and locked the same way. A
// folder in its place never opens. When both opens fail, the failure is the first one's.
Io<std::optional<FileLock>> try_lock_file_or_read(const std::filesystem::path& lock_path);

// Takes the lock, waiting as long as another holder has it.
Io<FileLock> lock_file(const std::filesystem::path& lock_path);

}  // namespace pexa_platform
