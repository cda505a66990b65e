#pragma once
// The names screen's grouping choice per account and job, kept in "GroupBy.json" in the
// application-data folder: {"account":{"job":"dimension"}}, keys in byte order, compact. Only
// jobs with a choice appear; with no choice left the file does not exist. A file that will not
// read as that shape counts as no choices at all.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace pexa_scan::names::group_by {

inline constexpr std::string_view kFile = "GroupBy.json";

using Choices = std::map<std::string, std::map<std::string, std::string>>;

// The whole file; empty whenever it cannot be had. A key given twice keeps its last value.
Choices read(const std::filesystem::path& folder);
// The dimension stored for the account and job.
std::optional<std::string> stored(const std::filesystem::path& folder, std::string_view account, std::int64_t job);
// Stores or removes one choice, under the process's one lock; the first failure met, if any.
std::error_code write(const std::filesystem::path& folder, const std::string& account, std::int64_t job,
                      const std::optional<std::string>& dimension);

}  // namespace pexa_scan::names::group_by
