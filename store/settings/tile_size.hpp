#pragma once
// How large a job's screen draws its photo tiles, as a percentage of their designed size,
// kept for every job and every launch in the file "TileSize": three ASCII digits ("101" to
// "300"), and no file at all for 100.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace pexa_store::settings::tile_size {

inline constexpr std::string_view kFileName = "TileSize";
inline constexpr std::uint16_t kLeast = 100;
inline constexpr std::uint16_t kLargest = 300;

// The percentage held to 100..300.
std::uint16_t held(std::uint64_t percent);

// The kept size; 100 for a missing, unreadable or unusable file.
std::uint16_t stored(const std::filesystem::path& folder);

// Keeps the size for later launches (removing the file at 100 or less) and answers it held
// to the range. A failed write is dropped: the answer is the same.
std::uint16_t choose(const std::filesystem::path& folder, std::uint16_t percent);

}  // namespace pexa_store::settings::tile_size
