#pragma once
// The small settings files kept directly in the application-data folder ("TileSize",
// "WelcomeSeen", "Tips", "AppIcon"). Reads are lenient: whatever cannot be read is the
// caller's default. Writes replace the whole file atomically (a temporary sibling, flushed,
// renamed over it), so a crash mid-write leaves the earlier content rather than a torn one.
// No lock: the last writer wins.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pexa_store::settings {

// The file's whole content, or nothing when it is missing or cannot be read.
std::optional<std::string> read(const std::filesystem::path& folder, std::string_view name);

// Makes the folder with its missing parents, then replaces the file with `bytes`. Answers
// whether the file now holds them.
bool write(const std::filesystem::path& folder, std::string_view name, std::string_view bytes);

// Removes the file; answers true when it is gone, a file (or folder) already missing included.
bool remove(const std::filesystem::path& folder, std::string_view name);

}  // namespace pexa_store::settings
