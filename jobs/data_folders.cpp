#include "jobs/data_folders.hpp"

namespace pexa_jobs {

DataFolders data_folders(const std::filesystem::path& app_data) {
  return {app_data / "Rosters", app_data / "Journals", app_data / "Jobs", app_data / "Scans"};
}

}  // namespace pexa_jobs
