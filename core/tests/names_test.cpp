#include <unicode/ucasemap.h>

#include <gtest/gtest.h>

#include "core/roster.hpp"
#include "core/roster/casing.hpp"
#include "core/text.hpp"

namespace pexa_core::roster {
namespace {

std::vector<std::string> folded(std::string_view text) {
  std::vector<std::string> words;
  fold_name(text, words);
  return words;
}

TEST(FoldName, WordsThenPieces) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    V words;
  } cases[] = {
      {" Anne-Marie\t O'Neil \n", {"anne-marie", "anne", "marie", "o'neil", "o", "neil"}},
      {"St. Peter's", {"st.", "peter's", "peter", "s"}},
      {"C3PO", {"c3po"}},
      {"--", {"--"}},
      {"", {}},
      {" \t\u3000", {}},
      {"\u00c9COLE Sainte-Th\u00e9r\u00e8se", {"\u00e9cole", "sainte-th\u00e9r\u00e8se", "sainte", "th\u00e9r\u00e8se"}},
      {"a\u00a0b\u3000c", {"a", "b", "c"}},
      // Digits of other scripts and letter numbers are alphanumeric.
      {"\u0663-\u2163", {"\u0663-\u2173", "\u0663", "\u2173"}},
      // Alphabetic is the Unicode property: Devanagari vowel signs are alphabetic, a combining grave
      // accent is not; numeric takes in other numbers such as one half and superscript two.
      {"\u0915\u093f\u0924\u093e\u092c", {"\u0915\u093f\u0924\u093e\u092c"}},
      {"e\u0300e", {"e\u0300e", "e", "e"}},
      {"a\u00bdb", {"a\u00bdb"}},
      {"x\u00b2-y", {"x\u00b2-y", "x\u00b2", "y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(folded(c.text), c.words) << c.text;

  std::vector<std::string> list = {"job"};
  fold_name("North School", list);
  EXPECT_EQ(list, (V{"job", "north", "school"}));
}

TEST(FoldNameChars, PerCharacterWithoutContext) {
  EXPECT_EQ(fold_name_chars("\u03a3\u0391\u03a3"), "\u03c3\u03b1\u03c3");
  EXPECT_EQ(fold_name_chars("\u0130"), "i\u0307");
  EXPECT_EQ(fold_name_chars("ABC\u00b5\u00c0\u1e9e"), "abc\u00b5\u00e0\u00df");
  EXPECT_EQ(fold_name_chars("x\xff\xc3"), "x\xff\xc3");
}

// The per-character mapping is ICU's full lower-casing of each character on its own.
TEST(FoldNameChars, AgreesWithIcuForEveryCodePoint) {
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", 0, &status);
  ASSERT_TRUE(U_SUCCESS(status));
  std::size_t differ = 0;
  for (char32_t c = 0xC0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string in;
    text::append_utf8(in, c);
    char buf[32];
    status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToLower(map, buf, sizeof buf, in.data(), static_cast<int32_t>(in.size()), &status);
    ASSERT_TRUE(U_SUCCESS(status));
    std::string mine;
    casing::append_lower_char(mine, c);
    if (mine != std::string(buf, static_cast<std::size_t>(n)) && ++differ < 5) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c);
    }
  }
  ucasemap_close(map);
  EXPECT_EQ(differ, 0u);
}

TEST(DisplayName, TrimsAndJoins) {
  EXPECT_EQ(display_name(" Ruru\t", "\u00a0Dozo ", " "), "Ruru Dozo");
  EXPECT_EQ(display_name("Dozo", "Ruru", ", "), "Dozo, Ruru");
  EXPECT_EQ(display_name("Ruru", "  ", ", "), "Ruru");
  EXPECT_EQ(display_name("", "Dozo", ", "), "Dozo");
  EXPECT_EQ(display_name(" ", "\t", " "), "");
  EXPECT_EQ(display_name("Ruru", "Dozo", SubjectOrder::GivenName), "Ruru Dozo");
  EXPECT_EQ(display_name("Ruru", "Dozo", SubjectOrder::FamilyName), "Dozo, Ruru");
}

}  // namespace
}  // namespace pexa_core::roster
