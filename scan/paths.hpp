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

// Whether two folders may hold a folder in common: one is the other or lies within it, by their
// components or on disk (through a link on the way, or a spelling the file system takes for the
// same folder). The one comparison here that looks at the disk; a folder that is not there lies in
// no other but by its components.
bool share_a_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// The path as text for showing: invalid UTF-8 replaced by U+FFFD.
std::string display_text(const std::filesystem::path& p);
// `display_text` of a path's text, appended to `out` (the text is not made a path).
void append_display_text(std::string& out, std::string_view s);

// A job number written as a folder name: an optional "+" or "-", then decimal digits, in range.
std::optional<std::int64_t> job_number(std::string_view name);

}  // namespace pexa_scan::paths
