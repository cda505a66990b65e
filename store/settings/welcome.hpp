#pragma once
// Whether the first-launch welcome is owed: the empty file "WelcomeSeen" marks it continued.
#include <filesystem>
#include <string_view>

namespace pexa_store::settings::welcome {

inline constexpr std::string_view kFileName = "WelcomeSeen";

// False when an entry of that name exists (of any kind); true when none does, or when that
// cannot be told.
bool owed(const std::filesystem::path& folder);

// Writes the empty marker, making the folder when missing. Answers whether it was written.
bool mark_seen(const std::filesystem::path& folder);

}  // namespace pexa_store::settings::welcome
