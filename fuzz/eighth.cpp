// The eighth-size picture read from the DC coefficients, against libjpeg-turbo's own 1/8 decode:
// wherever the bytes are read as a picture here, libjpeg-turbo must read the same picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "photo/eighth.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace t = pexa_photo::thumbs;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto ours = t::eighth_from_dc(bytes);
  if (!ours) return 0;
  const auto theirs = t::decode_jpeg(bytes, 1, 8, t::PixelFormat::Rgb);
  if (!theirs || theirs->width != ours->width || theirs->height != ours->height || theirs->pixels != ours->pixels)
    std::abort();
  return 0;
}
