#pragma once
// The error the last failed system call left in errno.

#include <cerrno>
#include <system_error>

namespace pexa_platform {

inline std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace pexa_platform
