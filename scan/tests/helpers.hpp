#pragma once
// Small fixture helpers for the folder tests: files written and read whole.
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace pexa_scan::testing {

inline void put(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::optional<std::string> slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace pexa_scan::testing
