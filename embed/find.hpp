#pragma once
// Finding subject codes in bytes: the code prefix ("CODE=" for the photo platform) as 8-bit
// text, as UTF-16 in either byte order and through XML character references; whether one value
// holds a clean code text and which codes it names; the byte ranges that spell codes. Pure
// functions; nothing here reads past its buffer or fails.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pexa_embed::carried {

enum class Encoding : std::uint8_t { Byte, Utf16Le, Utf16Be };
inline constexpr Encoding kEncodings[] = {Encoding::Byte, Encoding::Utf16Le, Encoding::Utf16Be};

// Lower-cased codes in byte order.
using CodeSet = std::set<std::string>;

struct ValueReading {
  enum class Kind : std::uint8_t { None, Codes, Other, Undecodable };
  Kind kind = Kind::None;
  CodeSet codes;
  friend bool operator==(const ValueReading&, const ValueReading&) = default;
};

// Offsets at which the prefix is spelled (case-insensitively) at a word boundary.
std::vector<std::size_t> find_prefix(std::string_view text, std::string_view prefix, Encoding encoding);

// Whether the prefix occurs anywhere, in any encoding or through character references, with no
// boundary condition.
bool spells_prefix_raw(std::string_view buffer, std::string_view prefix);

// Offsets of spellings that use a character reference ("&#61;" …); `bounded` applies the word
// boundary of find_prefix to the decoded text.
std::vector<std::size_t> find_escaped_prefix(std::string_view buffer, std::string_view prefix, bool bounded);

// XML text decoded with each byte's source offset kept: the five named references, "&#n;" and
// "&#xh;" are resolved; CDATA, comments and processing instructions are copied as they stand;
// every other "&" run is copied and listed as unresolved (its output position and length).
struct XmlText {
  std::string bytes;
  std::vector<std::size_t> offsets;
  std::vector<std::pair<std::size_t, std::size_t>> unresolved;
};
XmlText xml_text(std::string_view bytes, const std::vector<std::size_t>& offsets);

// The code point an XML reference names ("lt", "#61", "#x43"; "#X43" too when `upper_x`), or none.
std::optional<std::uint32_t> reference_value(std::string_view name, bool upper_x);

// What one metadata value says about codes.
ValueReading parse_value(std::string_view text, std::string_view prefix);

// The end of the codes after a spelling of the prefix at `p` (see the module's rules).
std::size_t code_end(std::string_view buffer, std::size_t p, Encoding encoding, std::size_t prefix_length);

// Code ranges inside the place [s, e) of `buffer` (searched in buffer[0, e)), 8-bit first, then
// UTF-16 LE, then BE; the place's start counts without a word boundary.
std::vector<std::pair<std::size_t, std::size_t>> code_ranges(std::string_view buffer, std::size_t s, std::size_t e,
                                                             std::string_view prefix);
// Offsets of bounded spellings in buffer[0, e) that are at least s, over the three encodings.
std::set<std::size_t> prefix_offsets(std::string_view buffer, std::size_t s, std::size_t e, std::string_view prefix);

// The UTF-8 text of `bytes` with every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace pexa_embed::carried
