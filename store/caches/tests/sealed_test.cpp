#include "store/caches/sealed.hpp"

#include <gtest/gtest.h>

#include "store/caches/base64.hpp"
#include "store/caches/codes_cache.hpp"

namespace pexa_store {
namespace {

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(base64::encode(""), "");
  EXPECT_EQ(base64::encode("f"), "Zg==");
  EXPECT_EQ(base64::encode("fo"), "Zm8=");
  EXPECT_EQ(base64::encode("foo"), "Zm9v");
  EXPECT_EQ(base64::encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64::encode("\xff\xfe"), "//4=");
}

TEST(Base64, DecodesOnlyTheCanonicalForm) {
  struct Case {
    std::string text;
    std::string answer;  // the bytes, or the refusal
    bool ok;
  } cases[] = {
      {"", "", true},
      {"Zg==", "f", true},
      {"Zm8=", "fo", true},
      {"Zm9vYmFy", "foobar", true},
      {" body", "Invalid symbol 32, offset 0.", false},
      {"Zg", "Invalid padding", false},
      {"Zm8", "Invalid padding", false},
      {"Zh==", "Invalid last symbol 104, offset 1.", false},
      {"Zm9=", "Invalid last symbol 57, offset 2.", false},
      {"Zm9vY", "Invalid input length: 5", false},
      {"Zm9v\n", "Invalid symbol 10, offset 4.", false},
      {"Zm9v-_==", "Invalid symbol 45, offset 4.", false},
      {"Zg=A", "Invalid symbol 61, offset 2.", false},
      {"Z===", "Invalid symbol 61, offset 1.", false},
      {"====", "Invalid symbol 61, offset 0.", false},
      {"Zg==Zg==", "Invalid symbol 61, offset 2.", false},
      {"Zm9vZg==\r\n", "Invalid symbol 61, offset 6.", false},
      {"Zm9v Zm9v", "Invalid symbol 32, offset 4.", false},
  };
  for (const auto& c : cases) {
    auto r = base64::decode(c.text);
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    EXPECT_EQ(c.ok ? *r : r.error(), c.answer) << c.text;
  }
  for (int n = 0; n < 40; ++n) {
    std::string bytes;
    for (int i = 0; i < n; ++i) bytes += static_cast<char>(i * 37 + n);
    EXPECT_EQ(*base64::decode(base64::encode(bytes)), bytes);
  }
}

TEST(Nonce, DecodesExactly24Bytes) {
  EXPECT_EQ(decode_nonce(base64::encode(std::string(18, 'a'))).error(), "18 bytes, not 24");
  EXPECT_EQ(decode_nonce("AAAA AAA").error(), "Invalid symbol 32, offset 4.");
  auto n = decode_nonce(base64::encode(std::string(24, '\x07')));
  ASSERT_TRUE(n);
  EXPECT_EQ((*n)[23], 7);
}

// The sealing faults the writers cannot meet through the seal still have their words.
TEST(SealFault, Sentences) {
  EXPECT_EQ(SealFault{SealFault::Serialize{"bad"}}.sentence(), "the roster cache would not serialize: bad");
  EXPECT_EQ(SealFault{SealFault::PreambleLineBreak{}}.sentence(), "the roster cache preamble holds a line break");
  EXPECT_EQ(SealFault{SealFault::WouldNotSeal{}}.sentence(), "the roster cache body would not seal");
}

}  // namespace
}  // namespace pexa_store
