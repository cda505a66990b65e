#pragma once
// A file's identity as the system keeps it, for knowing without reading it that a file is unchanged.
#include <filesystem>
#include <optional>

#include "core/file_stamp.hpp"

namespace pexa_platform {

// The file's device, inode and last status change, following links; none when its metadata
// cannot be read. Any change to the file's content changes it.
std::optional<pexa_core::photo::UnixStamp> identity_stamp(const std::filesystem::path& path);

}  // namespace pexa_platform
