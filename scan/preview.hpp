#pragma once
// What a preview of photos picked on a job's screen opens: their files, and which of them it
// opens at.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pexa_scan {

struct Preview {
  std::vector<std::filesystem::path> files;
  std::size_t position = 0;
};

// The files of `photos` as `originals` finds them, in the order given, and the place of `at` among
// them; 0 where `at` is none or not one of the photos, or where any photo gave no file (the files
// no longer line up with the photos). Blocking.
Preview preview_of(const std::filesystem::path& scan_dir, const std::vector<std::string>& photos,
                   const std::optional<std::string>& at);

}  // namespace pexa_scan
