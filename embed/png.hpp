#pragma once
// PNG chunks for the code writer and readers: the chunk walk (CRCs not checked), chunk building,
// the XMP iTXt body, the text of text chunks (inflated within 16 MiB), the split at the image
// data, the eXIf body wrapped as a minimal JPEG and taken back out, and the PNG code writer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "embed/ifd0.hpp"
#include "photo/png.hpp"

namespace pexa_embed::png {

inline constexpr std::string_view kSignature{"\x89PNG\r\n\x1A\n", 8};
inline constexpr std::string_view kXmpKeyword = "XML:com.adobe.xmp";

struct PngChunk {
  std::uint64_t data_start = 0, data_end = 0, start = 0, end = 0;
  std::string type;
};
// Up to and including IEND; "not a PNG" or "a chunk is longer than the file".
pexa_core::Result<std::vector<PngChunk>, std::string> chunks(std::string_view bytes);
std::string chunk(std::string_view type, std::string_view data);
std::string xmp_itxt_body(std::string_view keyword, std::string_view kept, std::string_view packet);
// The text of a tEXt, zTXt or iTXt chunk; compressed text inflated within `limit` bytes.
std::optional<std::string> chunk_text(std::string_view type, std::string_view data,
                                      std::uint64_t limit = pexa_photo::png::kMaxInflated);

struct Split {
  std::string_view header, image_data, rest;
};
Embed<Split> split_at_image_data(std::string_view bytes);

// FF D8, [FF E1 len "Exif\0\0" body], FF DA 00 02, FF D9.
Embed<std::string> exif_as_jpeg(const std::optional<std::string_view>& body);
std::optional<std::string> tiff_from_jpeg(std::string_view jpeg);

Embed<std::optional<std::string>> read_copyright(std::string_view png);

// Writes the code text into the eXIf Copyright (a new eXIf before the first IDAT when there is
// none) and the XMP iTXt's dc:rights where it exists, then reads the result back.
Embed<std::string> embed_png(std::string_view bytes, std::string_view prefix, std::string_view text);

}  // namespace pexa_embed::png
