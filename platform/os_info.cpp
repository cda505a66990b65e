#include "platform/os_info.hpp"

#include <sys/utsname.h>

#include <cctype>

namespace pexa_platform {

OsInfo os_info() {
  OsInfo info;
  utsname u{};
  if (uname(&u) != 0) return info;
  info.system = u.sysname;
  info.machine = u.machine;
  // The release reads like "6.1.0-18-amd64": keep the dotted numbers at its start.
  std::string release = u.release;
  std::vector<unsigned> numbers;
  std::size_t i = 0;
  while (i < release.size() && std::isdigit(static_cast<unsigned char>(release[i]))) {
    unsigned long n = 0;
    std::size_t digits = 0;
    while (i < release.size() && std::isdigit(static_cast<unsigned char>(release[i])) && digits < 9) {
      n = n * 10 + static_cast<unsigned>(release[i] - '0');
      ++i;
      ++digits;
    }
    numbers.push_back(static_cast<unsigned>(n));
    if (i < release.size() && release[i] == '.') ++i;
    else break;
  }
  if (!numbers.empty()) info.version = numbers;
  return info;
}

}  // namespace pexa_platform
