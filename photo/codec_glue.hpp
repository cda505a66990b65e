#pragma once
// What the image code shares around TurboJPEG and libpng: owned handles and buffers, and the
// libpng error handlers (the error pointer is a char[PNG_MESSAGE] that receives the message).
#include <cstddef>
#include <string_view>

#include <png.h>
#include <turbojpeg.h>

#include "photo/decode.hpp"

namespace pexa_photo::thumbs::glue {

class TjHandle {
 public:
  explicit TjHandle(tjhandle h) : h_(h) {}
  ~TjHandle() {
    if (h_) tjDestroy(h_);
  }
  TjHandle(const TjHandle&) = delete;
  TjHandle& operator=(const TjHandle&) = delete;
  tjhandle get() const { return h_; }
  ThumbFault fault() const { return ThumbFault::undecodable(tjGetErrorStr2(h_)); }

 private:
  tjhandle h_;
};

// A buffer TurboJPEG allocated.
struct TjBuffer {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  TjBuffer() = default;
  TjBuffer(const TjBuffer&) = delete;
  TjBuffer& operator=(const TjBuffer&) = delete;
  ~TjBuffer() {
    if (data) tjFree(data);
  }
  std::string_view view() const { return {reinterpret_cast<const char*>(data), size}; }
};

inline constexpr std::size_t PNG_MESSAGE = 200;

// Keeps the message and jumps back to the frame that set the jump buffer.
void png_fail(png_structp png, png_const_charp msg);
void png_quiet(png_structp png, png_const_charp msg);

}  // namespace pexa_photo::thumbs::glue
