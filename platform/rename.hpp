#pragma once
// A rename that never replaces: for files whose every earlier copy must stay.
#include <filesystem>

#include "platform/io.hpp"

namespace pexa_platform {

// Gives `from` the name `to` in the same file system, never replacing what `to` names: a taken
// name is refused with std::errc::file_exists and nothing moves. The folder is not flushed.
IoStatus rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace pexa_platform
