#pragma once
// Small text and checksum helpers shared by every folder.
#include <cstdint>
#include <string>
#include <string_view>

namespace pexa_core::text {

// CRC-32 of the IEEE 802.3 form (zlib's crc32); `seed` continues an earlier checksum.
std::uint32_t crc32(std::string_view bytes, std::uint32_t seed = 0);

// FNV-1a, 32-bit.
std::uint32_t fnv1a32(std::string_view bytes);

// Lower-case hexadecimal of a 32-bit value, always eight digits.
std::string hex8(std::uint32_t v);

// Lower-case hexadecimal of bytes.
std::string hex(std::string_view bytes);

// True when the code point has the Unicode White_Space property.
bool is_white_space(char32_t c);

// The text with Unicode White_Space removed from both ends. Invalid UTF-8 is never white space.
std::string_view trim_white_space(std::string_view s);

// True when the text is empty or holds only Unicode White_Space.
bool is_blank(std::string_view s);

// Decodes one UTF-8 code point at `i`, advancing `i`. Invalid sequences give U+FFFD and advance one byte.
char32_t next_code_point(std::string_view s, std::size_t& i);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t c);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view s);

// Text from outside (a person's, a job's, an album's or a file's name) set inside a sentence of
// the program's own, between the first-strong isolate and its closing mark (U+2068, U+2069), so
// that bidirectional controls in it reorder nothing around it while its own right-to-left letters
// read as they are. Closing marks the text never opened are left out (they would end the isolation
// early), and isolates it leaves open are closed before the final mark.
std::string isolated(std::string_view outside);

}  // namespace pexa_core::text
