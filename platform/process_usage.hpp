#pragma once
// How much memory this process's ended children used, as the system keeps it for their parent.
#include <cstdint>

namespace pexa_platform {

// The largest resident set of any child of this process that has ended and been waited for, in
// KiB; 0 where the system will not say.
std::uint64_t ended_children_peak_kib();

}  // namespace pexa_platform
