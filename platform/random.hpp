#pragma once
// Random bytes from the operating system's generator.
#include <cstdint>
#include <span>

#include "platform/io.hpp"

namespace pexa_platform {

// Fills `out` with bytes from the system's cryptographic random source.
IoStatus random_bytes(std::span<std::uint8_t> out);

}  // namespace pexa_platform
