// Capture metadata from any bytes: the first byte picks the container kind, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "photo/exif.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto kind = static_cast<pexa_core::photo::Container>(data[0] % 4);
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  (void)pexa_photo::exif::meta_of(pexa_photo::Source::of(file), kind);
  return 0;
}
