#pragma once
// A photo's tile, thumbnail and large image: cut from the camera's own header thumbnail (turned
// upright losslessly where possible) or from the whole picture, reduced by a box average, encoded
// as JPEG (4:2:0) or, for a PNG with transparency, as PNG, and written through a temporary file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "photo/decode.hpp"
#include "photo/image_key.hpp"

namespace pexa_photo::thumbs {

using Done = pexa_core::Status<ThumbFault>;

// Cuts an image of the kind from a whole JPEG or PNG picture and writes it at `target`.
Done make_thumbnail(std::string_view bytes, std::uint8_t orientation, const std::filesystem::path& target,
                    ImageKind kind);

// Writes the camera's header thumbnail, turned upright by the EXIF orientation, as the tile.
Done tile_from_header(std::string_view jpeg, std::uint8_t orientation, const std::filesystem::path& target);

// The image turned upright by an EXIF orientation (2 to 8; any other value leaves it as it is).
DecodedImage orient(DecodedImage image, std::uint8_t orientation);

// 4:2:0 JPEG at the quality.
Decoded<std::string> encode_jpeg(const DecodedImage& image, int quality);

// An 8-bit RGBA PNG of the image.
Decoded<std::string> encode_png(const DecodedImage& image);

// The prefix of an image's temporary.
inline constexpr std::string_view kWritingPrefix = ".writing-";

// Replaces `target` through ".writing-" and six random characters beside it, unflushed.
Done write_atomically(const std::filesystem::path& target, std::string_view bytes);

// The box average of an image's pixels to tw × th, per channel.
DecodedImage box_average(const DecodedImage& image, std::uint32_t tw, std::uint32_t th);

// The size an image of w × h takes under an edge: unchanged when its longer side is at most the
// edge, else both sides scaled by edge / longer side, nearest whole number, at least 1.
std::pair<std::uint32_t, std::uint32_t> fit_edge(std::uint32_t w, std::uint32_t h, std::uint32_t edge);

}  // namespace pexa_photo::thumbs
