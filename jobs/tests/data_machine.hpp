#pragma once
// A test's own application-data folder, and files written into it.
#include <filesystem>
#include <fstream>
#include <string>

#include "jobs/data_folders.hpp"
#include "platform/tests/temp_dir.hpp"

namespace pexa_jobs::testing {

// Makes the file, and the folders above it, hold exactly `bytes`.
inline void put(const std::filesystem::path& p, const std::string& bytes = "x") {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The application's data folders under a temporary folder that goes with it.
struct DataMachine {
  pexa_platform::testing::TempDir dir;
  DataFolders folders = data_folders(dir.path());
};

}  // namespace pexa_jobs::testing
