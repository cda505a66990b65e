#pragma once
// The bytes a JPEG is sent as: every subject code cut out of the header values the code writer
// fills (the IFD0 Copyright, the IPTC copyright notice, the XMP dc:rights), so the platform never
// receives a code. The file on disk is never touched; everything here works on bytes in memory.
// Pure functions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pexa_upload::mod {

// Ascii: the Copyright and the IPTC notice (any byte 0x80 or above empties the kept text).
// Unicode: the XMP value (a replacement character empties it).
enum class TextRule : std::uint8_t { Ascii, Unicode };

// The text with everything from its first code prefix on dropped and trailing Unicode white space
// trimmed; none when that leaves the text as it was (no text, no prefix at a word boundary).
std::optional<std::string> text_without_codes(const std::optional<std::string>& text, std::string_view prefix,
                                              TextRule rule);

// Why `cut_jpeg` gave up: 4 a Copyright that would not be ASCII, 5 one holding a NUL; otherwise
// the code writer's own fault byte (pexa_embed::EmbedFault).
inline constexpr std::uint8_t kNotAscii = 4;
inline constexpr std::uint8_t kHoldsNul = 5;

// The JPEG with the codes of its EXIF extras zero-filled, then its Copyright, IPTC notice and XMP
// rights rewritten without codes (each only when it changes), or why that could not be done.
pexa_core::Result<std::string, std::uint8_t> cut_jpeg(std::string bytes, std::string_view prefix);

}  // namespace pexa_upload::mod
