#include "session/charset.hpp"

#include <gtest/gtest.h>

namespace pexa_session::charset {
namespace {

TEST(Charset, LabelsReadAsTheEncodingStandardMapsThem) {
  struct Case {
    const char* label;
    std::optional<Encoding> encoding;
  };
  const Case cases[] = {
      {"utf-8", Encoding::Utf8},
      {"  UTF8\t", Encoding::Utf8},
      {"iso-8859-1", Encoding::Windows1252},
      {"Latin1", Encoding::Windows1252},
      {"us-ascii", Encoding::Windows1252},
      {"iso-8859-9", Encoding::Windows1254},
      {"utf-16", Encoding::Utf16Le},
      {"iso-2022-kr", Encoding::Replacement},
      {"x-user-defined", Encoding::XUserDefined},
      {"sjis", Encoding::ShiftJis},
      {"utf-7", std::nullopt},
      {"", std::nullopt},
      {"utf 8", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encoding_for_label(c.label), c.encoding) << c.label;
  }
}

TEST(Charset, CharsetParameterOfAContentType) {
  EXPECT_EQ(charset_parameter("text/plain; charset=ISO-8859-1"), "ISO-8859-1");
  EXPECT_EQ(charset_parameter("application/json;format=x;charset=\"utf-16\""), "utf-16");
  EXPECT_EQ(charset_parameter("text/html ; Charset = latin1 ; q=1"), std::nullopt);
  EXPECT_EQ(charset_parameter("text/html;CHARSET=latin1 ;q=1"), "latin1");
  EXPECT_EQ(charset_parameter("application/json"), std::nullopt);
  EXPECT_EQ(charset_parameter("text/plain; charset"), std::nullopt);
  EXPECT_EQ(charset_parameter("text/plain; charset=\"a\\\"b\"; x"), "a\"b");
}

TEST(Charset, BodiesDecodeByLabelWithBomFirstAndReplacementForBadBytes) {
  struct Case {
    std::string bytes;
    const char* content_type;
    std::string text;
  };
  const Case cases[] = {
      {"", "application/json", ""},
      {"caf\xC3\xA9", "application/json", "caf\xC3\xA9"},
      // Windows-1252 under the ISO-8859-1 label: 0x80 is the euro sign, 0x81 stays a C1 control.
      {"\x80\x81\xE9", "text/plain; charset=iso-8859-1", "\xE2\x82\xAC\xC2\x81\xC3\xA9"},
      // No charset: UTF-8, each malformed sequence one U+FFFD.
      {"a\xFF" "b\xE2\x82", "text/plain", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"\xF0\x9F\x98", "", "\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      // An unknown label falls back to UTF-8.
      {"\xC3\xA9", "text/plain; charset=klingon", "\xC3\xA9"},
      // A byte-order mark wins over the label.
      {"\xEF\xBB\xBFok", "text/plain; charset=iso-8859-1", "ok"},
      {std::string("\xFF\xFEh\0i\0", 6), "text/plain; charset=utf-8", "hi"},
      {std::string("\xFE\xFF\0h\xD8\x3D\xDE\x00", 8), "", "h\xF0\x9F\x98\x80"},
      {std::string("h\0\x00\xD8", 4), "text/plain; charset=utf-16le", "h\xEF\xBF\xBD"},
      {"\xCA\xE4", "text/plain; charset=koi8-r", "\xD0\xB9\xD0\x94"},
      {"\x82\xA0", "text/plain; charset=shift_jis", "\xE3\x81\x82"},
      {"x", "text/plain; charset=hz-gb-2312", "\xEF\xBF\xBD"},
      {"a\x80", "text/plain; charset=x-user-defined", "a\xEF\x9E\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_body(c.bytes, c.content_type), c.text) << c.content_type;
  }
}

// A UTF-8 body is mostly ASCII, read in runs: whatever stands before, after or between the runs
// (a sequence, a bad byte, a cut sequence), at whatever place in the run, reads as it does alone.
TEST(Charset, AsciiRunsReadAsThemselvesWhereverTheOtherBytesFall) {
  struct Between {
    std::string bytes;
    std::string text;
  };
  const Between betweens[] = {
      {"\xC3\xA9", "\xC3\xA9"},          // a sequence
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xFF", "\xEF\xBF\xBD"},          // a byte that starts nothing
      {"\x80", "\xEF\xBF\xBD"},
      {"\xE2\x82", "\xEF\xBF\xBD"},      // a cut sequence, ended by the ASCII after it
  };
  std::string ascii;
  for (int i = 0; i < 40; ++i) ascii.push_back(static_cast<char>(i % 3 == 0 ? 0x7F : i % 3 == 1 ? 'a' + i % 26 : i));
  for (const Between& b : betweens) {
    for (std::size_t before = 0; before <= 20; ++before) {
      for (std::size_t after = 0; after <= 20; ++after) {
        const std::string head = ascii.substr(0, before);
        const std::string tail = ascii.substr(before, after);
        const std::string bytes = head + b.bytes + tail + b.bytes;
        const std::string text = head + b.text + tail + b.text;
        EXPECT_EQ(decode_body(bytes, "application/json"), text) << before << " " << after;
      }
    }
  }
  EXPECT_EQ(decode_body(std::string("a\0b", 3), ""), std::string("a\0b", 3));
  EXPECT_EQ(decode_body(ascii, ""), ascii);
}

}  // namespace
}  // namespace pexa_session::charset
