#pragma once
// The upload tests' CRC-32 of a photo's bytes, as the platform checks a body against it.
#include <zlib.h>

#include <cstdint>
#include <string_view>

namespace pexa_upload::testing {

inline std::uint32_t crc_of(std::string_view b) {
  return static_cast<std::uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(b.data()), b.size()));
}

}  // namespace pexa_upload::testing
