#include <gtest/gtest.h>

#include <string>

#include "core/digest.hpp"

namespace {

using pexa_core::Digest;

// A digest keeps 32 bytes only for 64 lowercase hexadecimal digits; any other text is kept as it
// came, and either way its text reads back exactly.
TEST(Digest, HoldsBytesOnlyForSixtyFourLowercaseDigitsAndGivesItsTextBack) {
  const std::string hex = "00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210";
  const auto with = [&](std::size_t at, char c) {
    std::string t = hex;
    t[at] = c;
    return t;
  };
  struct Case {
    std::string text;
    bool bytes;
  } cases[] = {
      {hex, true},
      {std::string(64, 'f'), true},
      {std::string(64, '0'), true},
      {with(0, 'A'), false},
      {with(63, 'F'), false},
      {with(17, 'g'), false},
      {with(40, '/'), false},
      {with(41, ':'), false},
      {with(62, '`'), false},
      {with(5, '\xff'), false},
      {with(6, '\x80'), false},
      {with(7, '\0'), false},
      {hex.substr(0, 63), false},
      {hex + "0", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Digest d(c.text);
    EXPECT_EQ(d.bytes() != nullptr, c.bytes);
    EXPECT_EQ(d.text(), c.text);
    EXPECT_TRUE(d == c.text);
  }
  const Digest d(hex);
  ASSERT_NE(d.bytes(), nullptr);
  EXPECT_EQ((*d.bytes())[0], 0x00);
  EXPECT_EQ((*d.bytes())[9], 0x99);
  EXPECT_EQ((*d.bytes())[15], 0xff);
  EXPECT_EQ((*d.bytes())[31], 0x10);
}

}  // namespace
