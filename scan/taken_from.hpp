#pragma once
// The photos a download of a job's names and codes takes the name from: their last code reading
// named somebody whom the newly sealed names and codes no longer let a code name, and reading
// them again found nobody either. Blocking; each step reads the job's index afresh.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "core/code_index.hpp"

namespace pexa_scan {

// Opens the job's sealed names and codes as they are held now; none where they will not open.
using OpenHeld = std::function<std::optional<pexa_core::CodeIndex>()>;

// The photos of the index in `scan_dir` whose reading no longer matches what `open` gives; empty
// where the index does not read or nothing is held.
std::set<std::string> losing_names(const std::filesystem::path& scan_dir, const OpenHeld& open);

// How many of `photos` name nobody now; 0 where the index does not read. Reads nothing when
// `photos` is empty.
std::uint32_t taken_from(const std::filesystem::path& scan_dir, const OpenHeld& open,
                         const std::set<std::string>& photos);

}  // namespace pexa_scan
