#pragma once
// Takes earlier codes out of a photo's header. `cut_codes` zero-fills the bytes that spell them
// in the EXIF fields no writer rewrites (every 0x2043 value and the UserComment text), so nothing
// in the file moves; codes overlapping the maker note are left for the read-back to refuse.
// `cut_jpeg` is the whole cut the upload makes of a JPEG it sends, and the writer's check that it
// can make it of a header it has just written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "embed/ifd0.hpp"

namespace pexa_embed::cut {

// The buffer (a JPEG, or a PNG's eXIf wrapped as one) with those codes zeroed; unchanged for an
// empty prefix, no EXIF segment or EXIF that will not read.
std::string cut_codes(std::string buffer, std::string_view prefix);

// Ascii: the Copyright and the IPTC notice (any byte 0x80 or above empties the kept text).
// Unicode: the XMP value (a replacement character empties it).
enum class TextRule : std::uint8_t { Ascii, Unicode };

// The text with everything from its first code prefix on dropped and trailing Unicode white space
// trimmed; none when that leaves the text as it was (no text, no prefix at a word boundary).
std::optional<std::string> text_without_codes(const std::optional<std::string>& text, std::string_view prefix,
                                              TextRule rule);

// The JPEG with the codes of its EXIF extras zero-filled, then its Copyright, IPTC notice and XMP
// rights rewritten without codes (each only when it changes), or why that could not be done:
// ValueNotAscii or ValueHoldsNul for a Copyright that would be kept so, else the writers' fault.
Embed<std::string> cut_jpeg(std::string bytes, std::string_view prefix);

}  // namespace pexa_embed::cut
