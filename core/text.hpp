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

// True for the bidirectional embedding and override controls (U+202A to U+202E) and the isolates
// (U+2066 to U+2069).
bool is_bidi_control(char32_t c);

// A name from outside (a person's, a job's, a school's or class's, an album's, as the platform
// gives it) as it is read and kept: without its bidirectional embedding, override and isolate
// controls, which only reorder what is drawn (an override inside a name draws the name itself
// reversed) and which no comparison of names counts. Every other byte stays as it came.
std::string without_bidi_controls(std::string_view name);

// Text from outside as it is drawn: without its bidirectional controls, and with each invisible
// character it does not need drawn as U+FFFD, so that two names that differ only by one can be
// told apart. Never needed: the soft hyphen, the zero-width space, the word joiner and the
// invisible operators (U+2060 to U+2064), the byte-order mark. Needed: a zero-width joiner or
// non-joiner between two letters, marks or symbols outside ASCII (as in Persian words and emoji
// sequences), a direction mark (U+061C, U+200E, U+200F) in a text that holds a right-to-left
// letter. Bytes that are not UTF-8 are drawn as U+FFFD too.
std::string drawn(std::string_view outside);

// Text from outside set inside a sentence of the program's own: `drawn`, between the first-strong
// isolate and its closing mark (U+2068, U+2069), so that nothing in it reorders the sentence
// around it while its own right-to-left letters read as they are.
std::string isolated(std::string_view outside);

}  // namespace pexa_core::text
