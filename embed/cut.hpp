#pragma once
// Takes earlier codes out of the EXIF fields no writer rewrites (every 0x2043 value and the
// UserComment text) by zero-filling the bytes that spell them, so nothing in the file moves.
// Codes overlapping the maker note are left for the read-back to refuse.
#include <string>
#include <string_view>

namespace pexa_embed::cut {

// The buffer (a JPEG, or a PNG's eXIf wrapped as one) with those codes zeroed; unchanged for an
// empty prefix, no EXIF segment or EXIF that will not read.
std::string cut_codes(std::string buffer, std::string_view prefix);

}  // namespace pexa_embed::cut
