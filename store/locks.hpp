#pragma once
// The store's file locks and temporary names. A file's lock lives on its sibling "<name>.lock",
// which is created when missing and never removed.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/lock.hpp"

namespace pexa_store {

using pexa_platform::FileLock;

// The single-writer lock of a journal file, taken without waiting: the lock, or nothing when
// another writer (in this process or another) holds it.
pexa_platform::Io<std::optional<FileLock>> try_lock_journal(const std::filesystem::path& journal);

// The lock of any other store file, waiting as long as another holder has it.
pexa_platform::Io<FileLock> lock_file(const std::filesystem::path& path);

// The temporary name for rewriting `path`: "<path>.writing", and "<path>.writing.<n>" when n is not 0.
std::filesystem::path writing_path(const std::filesystem::path& path, std::uint32_t n);

}  // namespace pexa_store
