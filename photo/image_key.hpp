#pragma once
// A photo's image key: 32 lower-case hexadecimal characters that name its tile, thumbnail and
// large image in the scan directory's "thumbs" folder and in their "pexa-thumb" addresses. It is
// worked out from the index row alone (identity, size, modification time, stamp), so a changed
// file gets new names and an unchanged one finds its images again.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/crypto.hpp"
#include "core/file_stamp.hpp"
#include "store/scan/photo_row.hpp"

namespace pexa_photo {

// The three images of a photo, by their index (tile 0, thumbnail 1, large 2).
enum class ImageKind : std::uint8_t { Tile = 0, Thumbnail = 1, Large = 2 };

// ".tile.jpg", ".jpg", ".large.jpg".
std::string_view image_suffix(ImageKind kind);
// The longest side of an image cut from the whole picture: 160, 512, 2048.
std::uint32_t image_edge(ImageKind kind);

// SHA-256 over the physical id (else the id), 0x00, size (u64 LE), 0x00, mtime_ms (i64 LE) and the
// stamp's digest bytes when there is one; the first 16 bytes as hex.
std::string image_key(const pexa_store::scan::PhotoRow& row);
// The same characters, held in place, for a caller that only copies them on.
using ImageKeyChars = std::array<char, 32>;
ImageKeyChars image_key_chars(const pexa_store::scan::PhotoRow& row);

// Whether a text is exactly 32 characters of 0-9 and a-f.
bool is_image_key(std::string_view text);

// `base` (the address under which the webview reaches the scheme, no trailing slash), "/", the
// job id in decimal, "/", the key and the kind's suffix.
std::string image_url(std::string_view base, std::int64_t job, std::string_view key, ImageKind kind);

// The custom scheme the page's image elements load photos through.
inline constexpr std::string_view THUMB_SCHEME = "pexa-thumb";

}  // namespace pexa_photo
