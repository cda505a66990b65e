// The tile path's eighth-size decode against libjpeg-turbo's own 1/8 decode: whether the picture
// is read from the DC coefficients or left to libjpeg-turbo, the outcome must be libjpeg-turbo's,
// the same picture or the same refusal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "photo/decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace t = pexa_photo::thumbs;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // An edge of 1 is covered by every picture's eighth.
  const auto ours = t::decode_jpeg_covering(bytes, 1);
  const auto theirs = t::decode_jpeg(bytes, 1, 8, t::PixelFormat::Rgb);
  if (static_cast<bool>(ours) != static_cast<bool>(theirs)) std::abort();
  if (!ours) {
    if (!(ours.error() == theirs.error())) std::abort();
    return 0;
  }
  if (theirs->width != ours->width || theirs->height != ours->height || theirs->full_width != ours->full_width ||
      theirs->full_height != ours->full_height || theirs->pixels != ours->pixels)
    std::abort();
  return 0;
}
