#pragma once
// What the operating-system operations answer: a value, or the system's error.
// `error.message()` is the system's own description of the error (strerror on Linux).
#include <system_error>

#include "core/result.hpp"

namespace pexa_platform {

template <class T>
using Io = pexa_core::Result<T, std::error_code>;
using IoStatus = pexa_core::Status<std::error_code>;

inline IoStatus io_ok() { return pexa_core::Unit{}; }

}  // namespace pexa_platform
