#include "photo/thumbs.hpp"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "photo/codec_glue.hpp"
#include "platform/file.hpp"

namespace pexa_photo::thumbs {

using pexa_core::err;

namespace {

int quality_of(ImageKind kind) { return kind == ImageKind::Large ? 85 : 80; }

// ---- PNG encoding, behind frames that hold no C++ objects ----

struct PngWrite {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string* out = nullptr;
  char message[glue::PNG_MESSAGE] = {};
};

void png_sink(png_structp png, png_bytep data, png_size_t n) {
  auto* w = static_cast<PngWrite*>(png_get_io_ptr(png));
  w->out->append(reinterpret_cast<const char*>(data), n);
}

void png_flush_none(png_structp) {}

int png_encode(PngWrite* w, png_uint_32 width, png_uint_32 height, png_bytepp rows) {
  if (setjmp(png_jmpbuf(w->png))) return 1;
  png_set_write_fn(w->png, w, png_sink, png_flush_none);
  png_set_IHDR(w->png, w->info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(w->png, w->info);
  png_write_image(w->png, rows);
  png_write_end(w->png, nullptr);
  return 0;
}

using glue::TjBuffer;
using glue::TjHandle;

int transform_op(std::uint8_t orientation) {
  switch (orientation) {
    case 2: return TJXOP_HFLIP;
    case 3: return TJXOP_ROT180;
    case 4: return TJXOP_VFLIP;
    case 5: return TJXOP_TRANSPOSE;
    case 6: return TJXOP_ROT90;
    case 7: return TJXOP_TRANSVERSE;
    case 8: return TJXOP_ROT270;
    default: return TJXOP_NONE;
  }
}

Done write_if(Decoded<std::string> bytes, const std::filesystem::path& target) {
  if (!bytes) return err(std::move(bytes).error());
  return write_atomically(target, *bytes);
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> fit_edge(std::uint32_t w, std::uint32_t h, std::uint32_t edge) {
  const std::uint32_t longer = std::max(w, h);
  if (longer <= edge) return {w, h};
  const double s = static_cast<double>(edge) / longer;
  auto side = [&](std::uint32_t v) {
    const double r = std::round(v * s);
    const auto c = static_cast<std::uint32_t>(std::clamp(r, 0.0, 4294967295.0));
    return c == 0 ? 1u : c;
  };
  return {side(w), side(h)};
}

DecodedImage box_average(const DecodedImage& image, std::uint32_t tw, std::uint32_t th) {
  const std::size_t bpp = bytes_per_pixel(image.format);
  const std::uint64_t sw = image.width, sh = image.height;
  DecodedImage out = image;
  out.width = tw;
  out.height = th;
  out.pixels.assign(static_cast<std::size_t>(tw) * th * bpp, 0);
  auto span = [](std::uint64_t i, std::uint64_t s, std::uint64_t t) {
    const std::uint64_t a = i * s / t;
    const std::uint64_t b = std::min(std::max(a + 1, (i + 1) * s / t), s);
    return std::pair{a, b};
  };
  std::vector<std::uint64_t> sums(bpp);
  for (std::uint64_t y = 0; y < th; ++y) {
    const auto [y0, y1] = span(y, sh, th);
    for (std::uint64_t x = 0; x < tw; ++x) {
      const auto [x0, x1] = span(x, sw, tw);
      const std::uint64_t n = (x1 - x0) * (y1 - y0);
      if (n == 0) continue;
      std::fill(sums.begin(), sums.end(), 0);
      for (std::uint64_t sy = y0; sy < y1; ++sy) {
        const std::uint8_t* row = image.pixels.data() + (sy * sw) * bpp;
        for (std::uint64_t sx = x0; sx < x1; ++sx) {
          for (std::size_t c = 0; c < bpp; ++c) sums[c] += row[sx * bpp + c];
        }
      }
      std::uint8_t* o = out.pixels.data() + (y * tw + x) * bpp;
      for (std::size_t c = 0; c < bpp; ++c) o[c] = static_cast<std::uint8_t>((sums[c] + n / 2) / n);
    }
  }
  return out;
}

DecodedImage orient(DecodedImage image, std::uint8_t o) {
  if (o < 2 || o > 8) return image;
  const std::size_t bpp = bytes_per_pixel(image.format);
  const std::uint64_t W = image.width, H = image.height;
  const bool swap = o >= 5;
  const std::uint64_t ow = swap ? H : W, oh = swap ? W : H;
  std::vector<std::uint8_t> out(image.pixels.size());
  for (std::uint64_t y = 0; y < oh; ++y) {
    for (std::uint64_t x = 0; x < ow; ++x) {
      std::uint64_t sx = x, sy = y;
      switch (o) {
        case 2: sx = W - 1 - x; sy = y; break;
        case 3: sx = W - 1 - x; sy = H - 1 - y; break;
        case 4: sx = x; sy = H - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = H - 1 - x; break;
        case 7: sx = W - 1 - y; sy = H - 1 - x; break;
        case 8: sx = W - 1 - y; sy = x; break;
      }
      std::memcpy(&out[(y * ow + x) * bpp], &image.pixels[(sy * W + sx) * bpp], bpp);
    }
  }
  image.pixels = std::move(out);
  image.width = static_cast<std::uint32_t>(ow);
  image.height = static_cast<std::uint32_t>(oh);
  return image;
}

Decoded<std::string> encode_jpeg(const DecodedImage& image, int quality) {
  TjHandle tj(tjInitCompress());
  if (!tj.get()) return err(tj.fault());
  int pf = TJPF_RGB;
  switch (image.format) {
    case PixelFormat::Rgb: pf = TJPF_RGB; break;
    case PixelFormat::Bgr: pf = TJPF_BGR; break;
    case PixelFormat::Rgba: pf = TJPF_RGBA; break;
    case PixelFormat::Gray: pf = TJPF_GRAY; break;
  }
  const int pitch = static_cast<int>(image.width * bytes_per_pixel(image.format));
  TjBuffer buf;
  if (tjCompress2(tj.get(), image.pixels.data(), static_cast<int>(image.width), pitch, static_cast<int>(image.height),
                  pf, &buf.data, &buf.size, image.format == PixelFormat::Gray ? TJSAMP_GRAY : TJSAMP_420, quality,
                  0) != 0) {
    return err(tj.fault());
  }
  return std::string(buf.view());
}

Decoded<std::string> encode_png(const DecodedImage& image) {
  std::string out;
  PngWrite w;
  w.out = &out;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, w.message, glue::png_fail, glue::png_quiet);
  if (w.png) w.info = png_create_info_struct(w.png);
  std::vector<png_bytep> rows(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    rows[y] = const_cast<png_bytep>(image.pixels.data()) + static_cast<std::size_t>(y) * image.width * 4;
  }
  const int failed = (w.png && w.info) ? png_encode(&w, image.width, image.height, rows.data()) : 1;
  if (w.png) png_destroy_write_struct(&w.png, w.info ? &w.info : nullptr);
  if (failed) return err(ThumbFault::undecodable(w.message[0] ? w.message : "the PNG encoder could not be made"));
  return out;
}

Done write_atomically(const std::filesystem::path& target, std::string_view bytes) {
  if (!target.has_parent_path()) return err(ThumbFault::io("no directory"));
  pexa_platform::ReplaceOptions options;
  options.temporary_prefix = std::string(kWritingPrefix);
  options.sync = false;
  auto done = pexa_platform::replace_file(target, bytes, options);
  if (!done) return err(ThumbFault::io(done.error().message()));
  return pexa_core::Unit{};
}

namespace {

std::pair<std::uint32_t, std::uint32_t> png_target(std::uint32_t w, std::uint32_t h, const void* arg) {
  const auto edge = *static_cast<const std::uint32_t*>(arg);
  const auto [tw, th] = fit_edge(w, h, edge);
  return {std::clamp<std::uint32_t>(tw, 1, std::max<std::uint32_t>(w, 1)),
          std::clamp<std::uint32_t>(th, 1, std::max<std::uint32_t>(h, 1))};
}

}  // namespace

Done make_thumbnail(std::string_view bytes, std::uint8_t orientation, const std::filesystem::path& target,
                    ImageKind kind) {
  const std::uint32_t edge = image_edge(kind);
  const int quality = quality_of(kind);
  if (is_png(bytes)) {
    auto img = read_png(bytes, png_target, &edge);
    if (!img) return err(std::move(img).error());
    DecodedImage upright = orient(std::move(*img), orientation);
    return write_if(upright.transparent ? encode_png(upright) : encode_jpeg(upright, quality), target);
  }
  auto img = decode_jpeg_covering(bytes, edge);
  if (!img) return err(std::move(img).error());
  const auto [tw, th] = fit_edge(img->full_width, img->full_height, edge);
  DecodedImage reduced = std::max(img->full_width, img->full_height) > edge ? box_average(*img, tw, th)
                                                                             : std::move(*img);
  return write_if(encode_jpeg(orient(std::move(reduced), orientation), quality), target);
}

Done tile_from_header(std::string_view jpeg, std::uint8_t orientation, const std::filesystem::path& target) {
  const auto* src = reinterpret_cast<const unsigned char*>(jpeg.data());
  const auto len = static_cast<unsigned long>(jpeg.size());
  {
    // The size is checked before any turn as well: a lossless turn holds the whole image's
    // coefficients, so a thumbnail claiming a huge frame must not reach it.
    TjHandle tj(tjInitDecompress());
    int w = 0, h = 0, subsamp = 0, space = 0;
    if (!tj.get() || tjDecompressHeader3(tj.get(), src, len, &w, &h, &subsamp, &space) != 0) {
      return err(tj.fault());
    }
    if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > MAX_PIXELS) {
      return err(ThumbFault::too_large());
    }
  }
  if (orientation < 2 || orientation > 8) return write_atomically(target, jpeg);
  TjHandle tj(tjInitTransform());
  if (tj.get()) {
    tjtransform t{};
    t.op = transform_op(orientation);
    t.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
    TjBuffer out;
    if (tjTransform(tj.get(), src, len, 1, &out.data, &out.size, &t, 0) == 0) return write_atomically(target, out.view());
  }
  auto img = decode_jpeg_covering(jpeg, 0xFFFFFFFFu);
  if (!img) return err(std::move(img).error());
  return write_if(encode_jpeg(orient(std::move(*img), orientation), 80), target);
}

}  // namespace pexa_photo::thumbs
