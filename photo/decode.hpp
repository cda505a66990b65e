#pragma once
// Photo pixels at a reduced size: a JPEG reduced inside libjpeg-turbo's decoder, a PNG read row by
// row and reduced on the fly by an alpha-weighted box average. Every decode refuses an image of
// more than 200,000,000 pixels before any pixel buffer is made.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace pexa_photo::thumbs {

inline constexpr std::uint64_t MAX_PIXELS = 200'000'000;
// The PNG decoder's own allocations: room for the largest image's rows and 64 MiB more.
inline constexpr std::uint64_t PNG_MEMORY_LIMIT = 4 * MAX_PIXELS + 67'108'864;

// Why no image: Undecodable (the decoder's words), TooLarge, Io (the system's words).
struct ThumbFault {
  enum class Kind : std::uint8_t { Undecodable, TooLarge, Io };
  Kind kind = Kind::Undecodable;
  std::string text;

  static ThumbFault undecodable(std::string t) { return {Kind::Undecodable, std::move(t)}; }
  static ThumbFault too_large() { return {Kind::TooLarge, {}}; }
  static ThumbFault io(std::string t) { return {Kind::Io, std::move(t)}; }
  // TooLarge, Undecodable("…") or Io("…"), the text a JSON string with backslash escapes.
  std::string display() const;
  friend bool operator==(const ThumbFault&, const ThumbFault&) = default;
  friend void PrintTo(const ThumbFault& f, std::ostream* os) { *os << f.display(); }
};

template <class T>
using Decoded = pexa_core::Result<T, ThumbFault>;

enum class PixelFormat : std::uint8_t { Rgb, Bgr, Rgba, Gray };
std::size_t bytes_per_pixel(PixelFormat f);

struct DecodedImage {
  std::vector<std::uint8_t> pixels;  // rows top to bottom, no gaps
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelFormat format = PixelFormat::Rgb;
  std::uint32_t full_width = 0;  // the image's own size before the reduction
  std::uint32_t full_height = 0;
  bool transparent = false;  // some source pixel had alpha other than 255 (PNG only)
};

// At least 8 bytes beginning with the PNG signature.
bool is_png(std::string_view bytes);

// A JPEG (or a PNG) decoded at n/d of its size in the pixel format. A PNG comes back RGBA for
// Rgba, gray as (299R + 587G + 114B + 500) / 1000 for Gray, else RGB with alpha dropped.
Decoded<DecodedImage> decode_jpeg(std::string_view bytes, std::uint32_t n, std::uint32_t d, PixelFormat format);

// RGB at the largest power-of-two reduction (1/8, 1/4, 1/2, 1/1) whose longer side still reaches
// `edge`.
Decoded<DecodedImage> decode_jpeg_covering(std::string_view bytes, std::uint32_t edge);

// Reduces source rows to a destination size by an alpha-weighted box average; every output pixel
// is RGBA.
class Downscaler {
 public:
  Downscaler(std::uint32_t sw, std::uint32_t sh, std::uint32_t dw, std::uint32_t dh);
  // One source row of 1 (gray), 2 (gray, alpha), 3 (RGB) or 4 (RGBA) samples a pixel.
  void push_row(const std::uint8_t* row, std::size_t len, std::size_t samples);
  Decoded<DecodedImage> finish();

 private:
  void emit_row();
  std::uint32_t sw_, sh_, dw_, dh_;
  std::vector<std::uint32_t> col_, row_;
  std::vector<std::uint64_t> sums_;  // R·A, G·A, B·A, A per destination column
  std::vector<std::uint32_t> counts_;
  std::vector<std::uint8_t> out_;
  std::uint32_t pushed_ = 0;
  std::uint32_t emitted_ = 0;
  bool transparent_ = false;
};

// Reads a PNG (8-bit samples, palettes and transparency expanded, the decoder's memory limit)
// through a downscaler to the size `target` chooses from the PNG's own size.
using TargetSize = std::pair<std::uint32_t, std::uint32_t> (*)(std::uint32_t w, std::uint32_t h, const void* arg);
Decoded<DecodedImage> read_png(std::string_view bytes, TargetSize target, const void* arg);

}  // namespace pexa_photo::thumbs
