#include "photo/decode.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "core/json.hpp"
#include "photo/codec_glue.hpp"
#include "photo/eighth.hpp"

namespace pexa_photo::thumbs {

using pexa_core::err;

std::string ThumbFault::display() const {
  switch (kind) {
    case Kind::Undecodable: return "Undecodable(" + pexa_core::json::compact(text) + ")";
    case Kind::TooLarge: return "TooLarge";
    case Kind::Io: return "Io(" + pexa_core::json::compact(text) + ")";
  }
  return {};
}

std::size_t bytes_per_pixel(PixelFormat f) {
  switch (f) {
    case PixelFormat::Rgb:
    case PixelFormat::Bgr: return 3;
    case PixelFormat::Rgba: return 4;
    case PixelFormat::Gray: return 1;
  }
  return 3;
}

bool is_png(std::string_view bytes) {
  return bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8);
}

namespace {

// ⌈v·n/d⌉, none when it does not fit 32 bits.
std::optional<std::uint32_t> scaled(std::uint64_t v, std::uint32_t n, std::uint32_t d) {
  const std::uint64_t s = (v * n + d - 1) / d;
  if (s > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(s);
}

// ---- libpng, behind frames that hold no C++ objects ----

struct PngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
  std::uint64_t used = 0;
  bool over_limit = false;
  char message[glue::PNG_MESSAGE] = {};
};

struct Block {
  std::size_t size;
  std::max_align_t align;
};

png_voidp png_alloc(png_structp png, png_alloc_size_t n) {
  auto* r = static_cast<PngRead*>(png_get_mem_ptr(png));
  if (n > PNG_MEMORY_LIMIT || r->used + n > PNG_MEMORY_LIMIT) {
    r->over_limit = true;
    return nullptr;
  }
  auto* b = static_cast<Block*>(std::malloc(offsetof(Block, align) + n));
  if (!b) return nullptr;
  b->size = n;
  r->used += n;
  return &b->align;
}

void png_release(png_structp png, png_voidp p) {
  if (!p) return;
  auto* r = static_cast<PngRead*>(png_get_mem_ptr(png));
  auto* b = reinterpret_cast<Block*>(static_cast<char*>(p) - offsetof(Block, align));
  r->used -= b->size;
  std::free(b);
}

void png_source(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
  if (n > r->size - r->pos) png_error(png, "the PNG data ends early");
  std::memcpy(out, r->data + r->pos, n);
  r->pos += n;
}

// Reads the header and sets the transforms; 0 on success.
int png_open(PngRead* r, png_uint_32* w, png_uint_32* h, int* interlaced) {
  if (setjmp(png_jmpbuf(r->png))) return 1;
  png_set_read_fn(r->png, r, png_source);
  png_set_user_limits(r->png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_set_chunk_malloc_max(r->png, PNG_MEMORY_LIMIT);
  png_read_info(r->png, r->info);
  *w = png_get_image_width(r->png, r->info);
  *h = png_get_image_height(r->png, r->info);
  *interlaced = png_get_interlace_type(r->png, r->info) != PNG_INTERLACE_NONE;
  return 0;
}

int png_prepare(PngRead* r, int* samples) {
  if (setjmp(png_jmpbuf(r->png))) return 1;
  png_set_expand(r->png);
  png_set_strip_16(r->png);
  if (png_get_interlace_type(r->png, r->info) != PNG_INTERLACE_NONE) png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  *samples = png_get_channels(r->png, r->info);
  return 0;
}

using RowSink = void (*)(void* arg, const unsigned char* row);

int png_rows(PngRead* r, unsigned char* row, png_uint_32 rows, RowSink sink, void* arg) {
  if (setjmp(png_jmpbuf(r->png))) return 1;
  for (png_uint_32 y = 0; y < rows; ++y) {
    png_read_row(r->png, row, nullptr);
    sink(arg, row);
  }
  return 0;
}

int png_whole(PngRead* r, png_bytepp rows) {
  if (setjmp(png_jmpbuf(r->png))) return 1;
  png_read_image(r->png, rows);
  return 0;
}

class PngDecoder {
 public:
  explicit PngDecoder(std::string_view bytes) {
    r_.data = reinterpret_cast<const unsigned char*>(bytes.data());
    r_.size = bytes.size();
    r_.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, r_.message, glue::png_fail, glue::png_quiet, &r_, png_alloc,
                                     png_release);
    if (r_.png) r_.info = png_create_info_struct(r_.png);
  }
  ~PngDecoder() {
    if (r_.png) png_destroy_read_struct(&r_.png, r_.info ? &r_.info : nullptr, nullptr);
  }
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  PngRead* get() { return &r_; }
  bool made() const { return r_.png && r_.info; }
  ThumbFault fault() const {
    if (r_.over_limit) return ThumbFault::too_large();
    return ThumbFault::undecodable(r_.message[0] ? r_.message : "the PNG decoder could not be made");
  }

 private:
  PngRead r_;
};

struct PushArg {
  Downscaler* scaler;
  std::size_t len;
  std::size_t samples;
};

void push_to(void* arg, const unsigned char* row) {
  auto* p = static_cast<PushArg*>(arg);
  p->scaler->push_row(row, p->len, p->samples);
}

}  // namespace

Decoded<DecodedImage> read_png(std::string_view bytes, TargetSize target, const void* arg) {
  PngDecoder dec(bytes);
  if (!dec.made()) return err(dec.fault());
  png_uint_32 w = 0, h = 0;
  int interlaced = 0;
  if (png_open(dec.get(), &w, &h, &interlaced) != 0) return err(dec.fault());
  if (static_cast<std::uint64_t>(w) * h > MAX_PIXELS) return err(ThumbFault::too_large());
  int samples = 0;
  if (png_prepare(dec.get(), &samples) != 0) return err(dec.fault());
  const auto [dw, dh] = target(w, h, arg);
  Downscaler scaler(w, h, dw, dh);
  const std::size_t len = static_cast<std::size_t>(w) * static_cast<std::size_t>(samples);
  PushArg push{&scaler, len, static_cast<std::size_t>(samples)};
  if (!interlaced) {
    std::vector<unsigned char> row(len);
    if (png_rows(dec.get(), row.data(), h, push_to, &push) != 0) return err(dec.fault());
  } else {
    std::uint64_t total = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(len), static_cast<std::uint64_t>(h), &total) ||
        total > PNG_MEMORY_LIMIT) {
      return err(ThumbFault::too_large());
    }
    std::vector<unsigned char> whole(total);
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = whole.data() + static_cast<std::size_t>(y) * len;
    if (png_whole(dec.get(), rows.data()) != 0) return err(dec.fault());
    for (png_uint_32 y = 0; y < h; ++y) push_to(&push, rows[y]);
  }
  return scaler.finish();
}

// ---- the downscaler ----

namespace {

std::vector<std::uint32_t> box_map(std::uint32_t s, std::uint32_t d) {
  std::vector<std::uint32_t> map(s, 0);
  for (std::uint64_t c = 0; c < d; ++c) {
    const std::uint64_t x0 = s * c / d;
    const std::uint64_t x1 = std::min<std::uint64_t>(std::max<std::uint64_t>(x0 + 1, s * (c + 1) / d), s);
    for (std::uint64_t x = x0; x < x1; ++x) map[x] = static_cast<std::uint32_t>(c);
  }
  return map;
}

}  // namespace

Downscaler::Downscaler(std::uint32_t sw, std::uint32_t sh, std::uint32_t dw, std::uint32_t dh)
    : sw_(sw), sh_(sh), dw_(std::max<std::uint32_t>(dw, 1)), dh_(std::max<std::uint32_t>(dh, 1)),
      col_(box_map(sw, dw_)), row_(box_map(sh, dh_)), sums_(static_cast<std::size_t>(dw_) * 4, 0), counts_(dw_, 0) {
  out_.reserve(static_cast<std::size_t>(dw_) * dh_ * 4);
}

void Downscaler::push_row(const std::uint8_t* row, std::size_t len, std::size_t samples) {
  if (pushed_ >= sh_) return;
  if (pushed_ > 0 && row_[pushed_] != row_[pushed_ - 1]) emit_row();
  ++pushed_;
  const std::size_t pixels = std::min<std::size_t>(len / samples, sw_);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = row + i * samples;
    std::uint32_t r, g, b, a = 255;
    if (samples <= 2) {
      r = g = b = p[0];
      if (samples == 2) a = p[1];
    } else {
      r = p[0];
      g = p[1];
      b = p[2];
      if (samples == 4) a = p[3];
    }
    if (a != 255) transparent_ = true;
    const std::size_t c = col_[i];
    sums_[c * 4] += static_cast<std::uint64_t>(r) * a;
    sums_[c * 4 + 1] += static_cast<std::uint64_t>(g) * a;
    sums_[c * 4 + 2] += static_cast<std::uint64_t>(b) * a;
    sums_[c * 4 + 3] += a;
    counts_[c] += 1;
  }
}

void Downscaler::emit_row() {
  for (std::size_t c = 0; c < dw_; ++c) {
    const std::uint64_t k = std::max<std::uint32_t>(counts_[c], 1);
    const std::uint64_t sa = sums_[c * 4 + 3];
    for (std::size_t ch = 0; ch < 3; ++ch) {
      out_.push_back(sa > 0 ? static_cast<std::uint8_t>(std::min<std::uint64_t>(255, (sums_[c * 4 + ch] + sa / 2) / sa))
                            : 0);
    }
    out_.push_back(static_cast<std::uint8_t>(std::min<std::uint64_t>(255, (sa + k / 2) / k)));
  }
  std::fill(sums_.begin(), sums_.end(), 0);
  std::fill(counts_.begin(), counts_.end(), 0);
  ++emitted_;
}

Decoded<DecodedImage> Downscaler::finish() {
  if (pushed_ < sh_) return err(ThumbFault::undecodable("the image data is cut short"));
  if (pushed_ > 0) emit_row();
  DecodedImage img;
  img.pixels = std::move(out_);
  img.width = dw_;
  img.height = emitted_;
  img.format = PixelFormat::Rgba;
  img.full_width = sw_;
  img.full_height = sh_;
  img.transparent = transparent_;
  return img;
}

// ---- JPEG through TurboJPEG ----

namespace {

struct Header {
  int width = 0;
  int height = 0;
};

Decoded<Header> jpeg_header(const glue::TjHandle& tj, std::string_view bytes) {
  if (!tj.get()) return err(ThumbFault::undecodable(tjGetErrorStr2(nullptr)));
  Header h;
  int subsamp = 0, space = 0;
  if (tjDecompressHeader3(tj.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<unsigned long>(bytes.size()), &h.width, &h.height, &subsamp, &space) != 0) {
    return err(tj.fault());
  }
  if (h.width <= 0 || h.height <= 0) return err(ThumbFault::undecodable("the JPEG has no size"));
  return h;
}

int tj_format(PixelFormat f) {
  switch (f) {
    case PixelFormat::Rgb: return TJPF_RGB;
    case PixelFormat::Bgr: return TJPF_BGR;
    case PixelFormat::Rgba: return TJPF_RGBA;
    case PixelFormat::Gray: return TJPF_GRAY;
  }
  return TJPF_RGB;
}

std::pair<std::uint32_t, std::uint32_t> fraction_of(std::uint32_t w, std::uint32_t h, const void* arg) {
  const auto* nd = static_cast<const std::pair<std::uint32_t, std::uint32_t>*>(arg);
  auto side = [&](std::uint32_t s) {
    const std::uint32_t src = std::max<std::uint32_t>(s, 1);
    return std::clamp<std::uint32_t>(scaled(s, nd->first, nd->second).value_or(src), 1, src);
  };
  return {side(w), side(h)};
}

DecodedImage png_as(DecodedImage img, PixelFormat format) {
  if (format == PixelFormat::Rgba) return img;
  const std::size_t n = static_cast<std::size_t>(img.width) * img.height;
  std::vector<std::uint8_t> out(n * (format == PixelFormat::Gray ? 1 : 3));
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &img.pixels[i * 4];
    if (format == PixelFormat::Gray) {
      out[i] = static_cast<std::uint8_t>((299u * p[0] + 587u * p[1] + 114u * p[2] + 500u) / 1000u);
    } else {
      std::memcpy(&out[i * 3], p, 3);
    }
  }
  img.pixels = std::move(out);
  img.format = format == PixelFormat::Gray ? PixelFormat::Gray : PixelFormat::Rgb;
  return img;
}

}  // namespace

Decoded<DecodedImage> decode_jpeg(std::string_view bytes, std::uint32_t n, std::uint32_t d, PixelFormat format) {
  if (n == 0 || d == 0) return err(ThumbFault::undecodable("no such scaling factor"));
  const std::uint32_t g = std::gcd(n, d);
  n /= g;
  d /= g;
  if (is_png(bytes)) {
    const std::pair<std::uint32_t, std::uint32_t> nd{n, d};
    auto img = read_png(bytes, fraction_of, &nd);
    if (!img) return img;
    return png_as(std::move(*img), format);
  }
  glue::TjHandle tj(tjInitDecompress());
  auto h = jpeg_header(tj, bytes);
  if (!h) return err(std::move(h).error());
  const auto w = static_cast<std::uint64_t>(h->width), ht = static_cast<std::uint64_t>(h->height);
  if (w * ht > MAX_PIXELS) return err(ThumbFault::too_large());
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  bool offered = false;
  for (int i = 0; factors && i < count; ++i) {
    const auto fn = static_cast<std::uint32_t>(factors[i].num), fd = static_cast<std::uint32_t>(factors[i].denom);
    const std::uint32_t fg = std::gcd(fn, fd);
    if (fn / fg == n && fd / fg == d) offered = true;
  }
  if (!offered) return err(ThumbFault::undecodable("no such scaling factor"));
  const auto ow = scaled(w, n, d), oh = scaled(ht, n, d);
  if (!ow || !oh) return err(ThumbFault::too_large());
  DecodedImage img;
  img.width = *ow;
  img.height = *oh;
  img.format = format;
  img.full_width = static_cast<std::uint32_t>(w);
  img.full_height = static_cast<std::uint32_t>(ht);
  const std::size_t pitch = static_cast<std::size_t>(*ow) * bytes_per_pixel(format);
  img.pixels.resize(pitch * *oh);
  if (tjDecompress2(tj.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<unsigned long>(bytes.size()), img.pixels.data(), static_cast<int>(*ow),
                    static_cast<int>(pitch), static_cast<int>(*oh), tj_format(format), 0) != 0) {
    return err(tj.fault());
  }
  return img;
}

Decoded<DecodedImage> decode_jpeg_covering(std::string_view bytes, std::uint32_t edge) {
  std::uint32_t d = 1;
  if (!is_png(bytes)) {
    glue::TjHandle tj(tjInitDecompress());
    auto h = jpeg_header(tj, bytes);
    if (!h) return err(std::move(h).error());
    const auto w = static_cast<std::uint64_t>(h->width), ht = static_cast<std::uint64_t>(h->height);
    for (std::uint32_t c : {8u, 4u, 2u}) {
      if (std::max((w + c - 1) / c, (ht + c - 1) / c) >= edge) {
        d = c;
        break;
      }
    }
    if (d == 8) {
      if (auto eighth = eighth_from_dc(bytes)) return std::move(*eighth);
    }
  }
  return decode_jpeg(bytes, 1, d, PixelFormat::Rgb);
}

namespace glue {

void png_fail(png_structp png, png_const_charp msg) {
  char* message = static_cast<char*>(png_get_error_ptr(png));
  std::snprintf(message, PNG_MESSAGE, "%s", msg ? msg : "PNG error");
  std::longjmp(png_jmpbuf(png), 1);
}

void png_quiet(png_structp, png_const_charp) {}

}  // namespace glue

}  // namespace pexa_photo::thumbs
