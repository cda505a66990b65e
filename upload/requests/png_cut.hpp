#pragma once
// What is sent for one photo file: its bytes with every code taken out of the header, or a
// refusal when that cannot be proven. PNG files are rebuilt chunk by chunk (the eXIf Copyright
// through the JPEG cut, the XMP iTXt rights rewritten uncompressed, nothing after IEND); JPEG
// files go to the JPEG cut. Bytes are answered only when the code readers find no code left in
// them. Pure: runs on the blocking pool over the file read once into memory.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pexa_upload::png_cut {

// The refusal read as "code-remains"; every other reason reads as "unreadable".
inline constexpr std::uint8_t kCodeRemains = 255;
// The chunks will not walk, split or inflate.
inline constexpr std::uint8_t kBadChunks = 2;
// An eXIf TIFF too long to wrap as a JPEG segment.
inline constexpr std::uint8_t kExifTooLong = 3;
// The JPEG header will not read.
inline constexpr std::uint8_t kBadHeader = 1;

std::string_view refusal_text(std::uint8_t reason);  // "code-remains" or "unreadable"

pexa_core::Result<std::string, std::uint8_t> bytes_to_send(std::string bytes, std::string_view prefix);

// The packet with its dc:rights x-default set to the text; none when it has no such value.
std::optional<std::string> rewrite_rights(std::string_view packet, std::string_view text);

}  // namespace pexa_upload::png_cut
