// Header thumbnails and large sources from any bytes: the first byte picks the container kind.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "photo/preview.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto kind = static_cast<pexa_core::photo::Container>(data[0] % 4);
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto src = pexa_photo::Source::of(file);
  (void)pexa_photo::preview::thumbnail_of(src, kind);
  (void)pexa_photo::preview::large_source_of(src, kind);
  return 0;
}
