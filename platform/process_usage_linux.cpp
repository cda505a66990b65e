#include "platform/process_usage.hpp"

#include <sys/resource.h>

namespace pexa_platform {

std::uint64_t ended_children_peak_kib() {
  rusage r{};
  if (::getrusage(RUSAGE_CHILDREN, &r) != 0 || r.ru_maxrss < 0) return 0;
  return static_cast<std::uint64_t>(r.ru_maxrss);
}

}  // namespace pexa_platform
