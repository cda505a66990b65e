#pragma once
// What the operating system says of itself: its kernel's name and version numbers and the
// machine's architecture.
#include <optional>
#include <string>
#include <vector>

namespace pexa_platform {

struct OsInfo {
  std::string system;                   // "Linux"
  std::optional<std::vector<unsigned>> version;  // the release's leading numbers: 6.1.0 → {6, 1, 0}
  std::string machine;                  // "x86_64"
};

OsInfo os_info();

}  // namespace pexa_platform
