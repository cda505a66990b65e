#pragma once
// Reply bodies as text: the character set named by a Content-Type's charset parameter, read as a
// label of the WHATWG Encoding Standard, with a byte-order mark taking precedence and every
// malformed sequence replaced by U+FFFD.
#include <optional>
#include <string>
#include <string_view>

namespace pexa_session::charset {

// The encodings of the Encoding Standard, by their standard names.
enum class Encoding {
  Utf8,
  Ibm866,
  Iso8859_2,
  Iso8859_3,
  Iso8859_4,
  Iso8859_5,
  Iso8859_6,
  Iso8859_7,
  Iso8859_8,
  Iso8859_8I,
  Iso8859_10,
  Iso8859_13,
  Iso8859_14,
  Iso8859_15,
  Iso8859_16,
  Koi8R,
  Koi8U,
  Macintosh,
  Windows874,
  Windows1250,
  Windows1251,
  Windows1252,
  Windows1253,
  Windows1254,
  Windows1255,
  Windows1256,
  Windows1257,
  Windows1258,
  XMacCyrillic,
  Gbk,
  Gb18030,
  Big5,
  EucJp,
  Iso2022Jp,
  ShiftJis,
  EucKr,
  Replacement,
  Utf16Be,
  Utf16Le,
  XUserDefined,
};

// The encoding a label names: ASCII white space around it is ignored and letters compare without
// case; nothing for a label the standard does not know.
std::optional<Encoding> encoding_for_label(std::string_view label);

// The value of the first "charset" parameter of a Content-Type value (quoted or not), or nothing.
std::optional<std::string> charset_parameter(std::string_view content_type);

// The bytes as text in the given encoding; malformed input becomes U+FFFD. No byte-order mark is
// looked for.
std::string decode_as(Encoding encoding, std::string_view bytes);

// A reply body as text: a byte-order mark at the start chooses UTF-8 or UTF-16 (and is dropped);
// otherwise the Content-Type's charset label, and UTF-8 when there is none or it is unknown.
std::string decode_body(std::string_view bytes, std::string_view content_type);

}  // namespace pexa_session::charset
