#pragma once
// Folder paths as the folder commands compare them: sequences of components, never text. "/"
// alone separates ("\" is part of a name); repeated separators, a trailing separator and "."
// components make no difference; letter case does.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pexa_scan::paths {

// The components; a leading "/" is its own first component.
std::vector<std::string_view> components(const std::filesystem::path& p);

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// Whether `path` is `root` or lies within it.
bool under(const std::filesystem::path& path, const std::filesystem::path& root);

// The path as text for showing: invalid UTF-8 replaced by U+FFFD.
std::string display_text(const std::filesystem::path& p);

// A job number written as a folder name: an optional "+" or "-", then decimal digits, in range.
std::optional<std::int64_t> job_number(std::string_view name);

}  // namespace pexa_scan::paths
