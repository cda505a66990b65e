#pragma once
// The process's memory as the system counts it, for the benchmarks' memory figures.
#include <cstdint>
#include <fstream>
#include <string>

namespace pexa_bench {

// A "key:" line of the process's status in KiB ("VmRSS:" now, "VmHWM:" its peak); 0 where none.
inline std::uint64_t status_kib(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size()));
  return 0;
}

}  // namespace pexa_bench
