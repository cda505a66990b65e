#pragma once
// Bytes this process has read through system calls so far ("rchar" of /proc/self/io), for tests
// and benchmarks that bound how much a step reads.
#include <cstdint>
#include <fstream>
#include <string>

namespace pexa_platform::testing {

inline std::uint64_t bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

}  // namespace pexa_platform::testing
