#pragma once
// Looking at the files a store test left behind.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.hpp"

namespace pexa_store::testing {

inline std::string slurp(const std::filesystem::path& p) { return *pexa_platform::read_file(p); }

// Makes the file hold exactly `bytes`.
inline void put(const std::filesystem::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Whether any file below the folder holds the bytes.
inline bool folder_holds(const std::filesystem::path& folder, std::string_view needle) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (e.is_regular_file() && slurp(e.path()).find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace pexa_store::testing
