#pragma once
// The application's data folders, derived from the application-data folder and never created
// here: each owner creates what it writes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace pexa_jobs {

struct DataFolders {
  std::filesystem::path rosters;
  std::filesystem::path journals;
  std::filesystem::path jobs;
  std::filesystem::path scans;
};

DataFolders data_folders(const std::filesystem::path& app_data);

// A folder name read as a job number (the scan side's rule for the job folders under "Scans" and
// "Journals"), or none for a folder that is no job's.
using JobNumber = std::function<std::optional<std::int64_t>(std::string_view name)>;

}  // namespace pexa_jobs
