#pragma once
// The bytes a JPEG is sent as: every subject code cut out of the header values the code writer
// fills (the IFD0 Copyright, the IPTC copyright notice, the XMP dc:rights), so the platform never
// receives a code. The file on disk is never touched; everything here works on bytes in memory.
// The cut itself is the code writer's (embed/cut), which checks every header it writes with it.
// Pure functions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "embed/cut.hpp"

namespace pexa_upload::mod {

using pexa_embed::cut::text_without_codes;
using pexa_embed::cut::TextRule;

// Why `cut_jpeg` gave up: 4 a Copyright that would not be ASCII, 5 one holding a NUL; otherwise
// the code writer's own fault byte (pexa_embed::EmbedFault).
inline constexpr std::uint8_t kNotAscii = static_cast<std::uint8_t>(pexa_embed::EmbedFault::ValueNotAscii);
inline constexpr std::uint8_t kHoldsNul = static_cast<std::uint8_t>(pexa_embed::EmbedFault::ValueHoldsNul);
static_assert(kNotAscii == 4 && kHoldsNul == 5);

// The JPEG with the codes of its EXIF extras zero-filled, then its Copyright, IPTC notice and XMP
// rights rewritten without codes (each only when it changes), or why that could not be done.
pexa_core::Result<std::string, std::uint8_t> cut_jpeg(std::string bytes, std::string_view prefix);

}  // namespace pexa_upload::mod
